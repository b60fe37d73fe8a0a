#pragma once

#include <cstdint>

namespace Corvale {

// The counts of one speech turn.
struct SpeechMetrics {
    std::int64_t wordCount = 0;
    std::int64_t fillerCount = 0;
    std::int64_t hedgeCount = 0;
    double wordsPerMinute = 0;
};

} // namespace Corvale
