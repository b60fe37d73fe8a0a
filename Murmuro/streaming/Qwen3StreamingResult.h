#pragma once

#include <string>

namespace Murmuro {

// One transcript of the streaming wrapper's buffer.
struct Qwen3StreamingResult {
    std::string transcript;
    // Seconds of audio in the buffer: samples / 16000.
    double audioDuration = 0.0;
    // False for updates, true for the result of finish().
    bool isFinal = false;

    bool operator==(const Qwen3StreamingResult&) const = default;
};

} // namespace Murmuro
