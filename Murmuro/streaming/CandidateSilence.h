#pragma once

#include <cstdint>

namespace Murmuro {

// A silence inside speech that may serve as the split point of an
// over-long segment.
struct CandidateSilence {
    // Sample position where the silence began.
    std::int64_t start = 0;
    // Samples.
    std::int64_t duration = 0;
    // The lowest speech probability seen during the silence.
    float minProbability = 1.0f;

    bool operator==(const CandidateSilence&) const = default;
};

} // namespace Murmuro
