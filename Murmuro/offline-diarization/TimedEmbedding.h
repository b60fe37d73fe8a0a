#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// The speaker embedding of one local speaker of one window.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    // Local speaker of the window (0, 1 or 2).
    std::int64_t speakerIndex = 0;
    // First and last (inclusive) frame of the speaker's activity in the window.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // The speaker mask the embedding was computed with, one weight per frame.
    std::vector<float> frameWeights;
    // Seconds from the start of the recording: window offset + startFrame ×
    // frame duration, and window offset + (endFrame + 1) × frame duration.
    double startTime = 0;
    double endTime = 0;
    // 256 values.
    std::vector<float> embedding256;
    // Its PLDA projection, 128 values.
    std::vector<double> rho128;

    bool operator==(const TimedEmbedding&) const = default;
};

} // namespace Murmuro
