#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace Corvale {

// How long a stretch of audio lasts, in Chinese and true to the second:
// "37 秒", "2 分 5 秒", "2 分钟". Audio that exists is never "0 秒".
class AudioLengthText {
public:
    AudioLengthText() = delete;

    static QString of(std::chrono::milliseconds length);
    // The whole seconds it says: rounded, at least 1 for audio that exists.
    static std::int64_t seconds(std::chrono::milliseconds length);
};

} // namespace Corvale
