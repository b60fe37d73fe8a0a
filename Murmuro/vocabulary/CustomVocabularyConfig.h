#pragma once

#include "Murmuro/vocabulary/CustomVocabularyTerm.h"
#include "Platform/json/Json.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Murmuro {

// A custom vocabulary as its JSON document holds it, before defaults and
// sanitising.
struct CustomVocabularyConfig {
    std::optional<float> alpha;
    std::vector<CustomVocabularyTerm> terms;
    std::optional<float> minCtcScore;
    std::optional<float> minSimilarity;
    std::optional<float> minCombinedConfidence;
    std::optional<std::int64_t> minTermLength;

    bool operator==(const CustomVocabularyConfig&) const = default;

    // "terms" and each term's "text" are required; null counts as absent and
    // other keys are ignored. A wrongly typed value (a fraction where an
    // integer belongs included) throws Platform::json::DecodingError.
    static CustomVocabularyConfig decode(const Platform::json::Json& document);
    // Absent optionals are left out; `textLowercased` is never written.
    Platform::json::Json encode() const;
};

} // namespace Murmuro
