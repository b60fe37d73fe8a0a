#pragma once

#include "Platform/KindedError.h"

#include <string>

namespace Corvale {

enum class AudioCaptureErrorKind {
    unavailableInput,
    unsupportedAudioFormat,
};

// Why microphone capture could not start. The description is shown to the
// user as it is.
class AudioCaptureError : public Platform::KindedError<AudioCaptureErrorKind> {
public:
    explicit AudioCaptureError(Kind kind);

    using KindedError::operator==;

    static std::string errorDescription(Kind kind);
};

} // namespace Corvale
