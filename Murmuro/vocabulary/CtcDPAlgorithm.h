#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// Finds where a keyword's CTC token ids occur in log-probability frames: the
// tokens are emitted at strictly increasing frames, any number of frames
// may pass between them at no cost, and the score is the best sum of their
// log-probabilities divided by the number of non-wildcard tokens. Pure and
// thread-safe; nothing here fails.
//
// Arithmetic is in float on purpose: a cell that never received a token
// stays at -FLT_MAX, because -FLT_MAX plus a log-probability rounds back to
// -FLT_MAX.
class CtcDPAlgorithm {
public:
    CtcDPAlgorithm() = delete;

    using Frames = std::vector<std::vector<float>>;

    struct Hit {
        float score = 0;
        int startFrame = 0;
        // Exclusive.
        int endFrame = 0;

        bool operator==(const Hit&) const = default;
    };

    // Three (T + 1) x (N + 1) matrices, row t after t frames, column n
    // after n tokens placed, stored row by row in one block each.
    struct Table {
        std::size_t columns = 0;
        std::vector<float> dp;
        std::vector<int> backtrack;
        std::vector<int> lastMatch;

        std::size_t at(std::size_t t, std::size_t n) const { return t * columns + n; }
    };

    // Requires at least one frame and one token. Ids that are negative (but
    // not the wildcard -1) or not below a row's width leave their column
    // unreachable.
    static Table fillDPTable(const Frames& logProbs, const std::vector<int>& keywordTokens);

    static int nonWildcardCount(const std::vector<int>& keywordTokens);

    // Every local maximum of the keyword score at or above `minScore` (the
    // last frame of a plateau), else the best one when it reaches
    // `minScore`; overlapping hits merged when asked.
    static std::vector<Hit> ctcWordSpotMultiple(
        const Frames& logProbs, const std::vector<int>& keywordTokens, float minScore, bool mergeOverlap);

    // The best placement within frames [max(start, 0), min(end, T)); a
    // window too small for the keyword scores negative infinity.
    static Hit ctcWordSpotConstrained(
        const Frames& logProbs, const std::vector<int>& keywordTokens, int searchStartFrame, int searchEndFrame);

    // Hits in start order, each run of overlapping ones (an end at or past
    // the next start) folded into one: the better score with its start (the
    // earlier on a tie) and the furthest end.
    static std::vector<Hit> mergedOverlaps(std::vector<Hit> hits);

private:
    static Table fillDPTable(
        const Frames& logProbs, std::size_t firstFrame, std::size_t frameCount, const std::vector<int>& keywordTokens);
};

} // namespace Murmuro
