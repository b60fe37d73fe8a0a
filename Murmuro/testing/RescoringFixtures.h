#pragma once

#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"

#include <map>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Log-probability frames for rescoring tests: `frameCount` rows of `width`
// entries, each row the log-softmax of logits that are 0 except `peakLogit`
// at one id (the blank, `width` - 1, unless a peak is planted at that frame).
struct PeakedLogProbs {
    struct Peak {
        int frame = 0;
        int tokenId = 0;
    };

    static std::vector<std::vector<float>> rows(
        int frameCount, int width, const std::vector<Peak>& peaks, float peakLogit = 20.0f);

    // Peaks spelling `tokenIds` on consecutive frames from `firstFrame`.
    static std::vector<Peak> spelled(int firstFrame, const std::vector<int>& tokenIds);
};

// Encodes each space-separated word through a fixed table; words it does not
// hold give nothing.
class TableCtcTokenizer : public CtcTokenizer {
public:
    explicit TableCtcTokenizer(std::map<std::string, std::vector<int>> table)
        : table_(std::move(table))
    {
    }

    std::vector<int> encode(const std::string& text) const override;

private:
    std::map<std::string, std::vector<int>> table_;
};

// `termCount` terms "term0", "term1", ..., term i spelled by CTC id i.
CustomVocabularyContext numberedVocabulary(int termCount, float minSimilarity = 0.0f);

} // namespace Murmuro::testing
