#pragma once

#include <cstdint>
#include <vector>

namespace Corvale {

// A stretch of captured audio handed to the recogniser as one piece: 16 kHz
// mono samples scaled to about [-1, 1], starting `startMilliseconds` into the
// run's timeline.
struct AudioChunk {
    std::vector<float> samples;
    std::int64_t startMilliseconds = 0;
};

} // namespace Corvale
