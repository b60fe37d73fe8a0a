#pragma once

#include <cstdint>

namespace Platform::qt {

// When a captured buffer began: the input stream's frame count at its first
// frame, counted from 0 when the input started, at the input's sample rate.
struct AudioInputTime {
    std::int64_t sampleTime = 0;
    double sampleRate = 0;

    bool operator==(const AudioInputTime&) const = default;
};

} // namespace Platform::qt
