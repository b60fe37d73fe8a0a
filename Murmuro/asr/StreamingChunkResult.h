#pragma once

#include <vector>

namespace Murmuro {

// The tokens of one live window after the repeat of the previous window's
// tail was removed. The three lists have equal length unless the window
// pipeline returned lists of unequal length.
struct StreamingChunkResult {
    std::vector<int> tokens;
    // Encoder frame of each token inside the window (80 ms per frame).
    std::vector<int> timestamps;
    std::vector<float> confidences;
    // Encoder frames the window produced.
    int encoderSequenceLength = 0;

    bool operator==(const StreamingChunkResult&) const = default;
};

} // namespace Murmuro
