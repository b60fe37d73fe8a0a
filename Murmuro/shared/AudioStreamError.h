#pragma once

#include <stdexcept>

namespace Murmuro {

// Why an AudioStream can't be made with the given sizes. The cases carry no
// description of their own; what() names the case ("AudioStreamError.bufferTooSmall").
class AudioStreamError : public std::runtime_error {
public:
    enum class Kind {
        bufferTooSmall,
        invalidChunkSkip,
        invalidChunkDuration,
    };

    explicit AudioStreamError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    bool operator==(const AudioStreamError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
};

} // namespace Murmuro
