#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// One entry of a custom vocabulary.
struct CustomVocabularyTerm {
    std::string text;
    std::optional<float> weight;
    std::optional<std::vector<std::string>> aliases;
    // Ids in the transducer's vocabulary.
    std::optional<std::vector<int>> tokenIds;
    // Ids in the CTC model's vocabulary; the spotter falls back to `tokenIds`
    // without them.
    std::optional<std::vector<int>> ctcTokenIds;
    // Always derived from `text`, never read from or written to a file.
    std::string textLowercased;

    bool operator==(const CustomVocabularyTerm&) const = default;

    // A term with `textLowercased` computed from `text`.
    static CustomVocabularyTerm make(std::string text, std::optional<float> weight = std::nullopt,
        std::optional<std::vector<std::string>> aliases = std::nullopt,
        std::optional<std::vector<int>> tokenIds = std::nullopt,
        std::optional<std::vector<int>> ctcTokenIds = std::nullopt);
};

} // namespace Murmuro
