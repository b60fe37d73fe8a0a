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
    // Ids in the CTC model's vocabulary.
    std::optional<std::vector<int>> ctcTokenIds;
    std::string textLowercased;

    bool operator==(const CustomVocabularyTerm&) const = default;
};

} // namespace Murmuro
