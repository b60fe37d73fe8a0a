#pragma once

#include <cstdint>
#include <optional>

namespace Murmuro {

// The start or the end of speech in a stream.
struct VadStreamEvent {
    enum class Kind {
        speechStart,
        speechEnd,
    };

    Kind kind = Kind::speechStart;
    // Sample position from the stream's start.
    std::int64_t sampleIndex = 0;
    // Seconds, when the caller asked for times.
    std::optional<double> time;

    bool isStart() const noexcept { return kind == Kind::speechStart; }
    bool isEnd() const noexcept { return kind == Kind::speechEnd; }

    bool operator==(const VadStreamEvent&) const = default;
};

} // namespace Murmuro
