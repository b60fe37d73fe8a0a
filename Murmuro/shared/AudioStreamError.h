#pragma once

#include "Platform/KindedError.h"

namespace Murmuro {

enum class AudioStreamErrorKind {
    bufferTooSmall,
    invalidChunkSkip,
    invalidChunkDuration,
};

// Why an AudioStream can't be made with the given sizes. The cases carry no
// description of their own; what() names the case ("AudioStreamError.bufferTooSmall").
class AudioStreamError : public Platform::KindedError<AudioStreamErrorKind> {
public:
    explicit AudioStreamError(Kind kind);

    using KindedError::operator==;
};

} // namespace Murmuro
