#pragma once

#include <stdexcept>
#include <string>

namespace Corvale {

// Why microphone capture could not start. The description is shown to the
// user as it is.
class AudioCaptureError : public std::runtime_error {
public:
    enum class Kind {
        unavailableInput,
        unsupportedAudioFormat,
    };

    explicit AudioCaptureError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    bool operator==(const AudioCaptureError& other) const noexcept { return kind_ == other.kind_; }

    static std::string errorDescription(Kind kind);

private:
    Kind kind_;
};

} // namespace Corvale
