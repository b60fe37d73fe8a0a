#pragma once

#include <cstdint>

namespace Murmuro {

// One speech segment of a recording, in seconds from its start.
struct VadSegment {
    double startTime = 0.0;
    double endTime = 0.0;

    double duration() const noexcept { return endTime - startTime; }

    // Times x sampleRate with the fraction dropped (saturating at the 64-bit
    // limits; NaN gives 0).
    std::int64_t startSample(int sampleRate) const noexcept;
    std::int64_t endSample(int sampleRate) const noexcept;
    // endSample - startSample.
    std::int64_t sampleCount(int sampleRate) const noexcept;

    bool operator==(const VadSegment&) const = default;
};

} // namespace Murmuro
