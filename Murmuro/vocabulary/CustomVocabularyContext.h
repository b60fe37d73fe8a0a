#pragma once

#include "Murmuro/vocabulary/CustomVocabularyTerm.h"

#include <vector>

namespace Murmuro {

// A loaded custom vocabulary: its terms and the thresholds of spotting and
// rescoring them.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = 0;
    float minCtcScore = 0;
    float minSimilarity = 0;
    float minCombinedConfidence = 0;
    // Shorter terms (in characters) are not spotted.
    int minTermLength = 0;

    bool operator==(const CustomVocabularyContext&) const = default;
};

} // namespace Murmuro
