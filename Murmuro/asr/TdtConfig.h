#pragma once

#include <vector>

namespace Murmuro {

// Settings of the token-and-duration decoder.
struct TdtConfig {
    bool includeTokenDuration = true;
    // Tokens one encoder frame may emit before time is forced on; also the
    // number of steps of the last-chunk flush.
    int maxSymbolsPerStep = 10;
    // Frames to advance per duration class of the joint model (class = index).
    // Entries must not be negative.
    std::vector<int> durationBins { 0, 1, 2, 3, 4 };
    // 8192 for a v3 model set, 1024 for v2.
    int blankId = 8192;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;

    static TdtConfig defaultConfig() { return TdtConfig {}; }

    bool operator==(const TdtConfig&) const = default;
};

} // namespace Murmuro
