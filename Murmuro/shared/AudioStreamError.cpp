/*
 * Builds each AudioStreamError with a fixed per-kind name as its what() text, chosen by the local
 * switch below.
 */
#include "Murmuro/shared/AudioStreamError.h"

namespace Murmuro {

namespace {

const char* kindName(AudioStreamError::Kind kind)
{
    switch (kind) {
    case AudioStreamError::Kind::bufferTooSmall:
        return "AudioStreamError.bufferTooSmall";
    case AudioStreamError::Kind::invalidChunkSkip:
        return "AudioStreamError.invalidChunkSkip";
    case AudioStreamError::Kind::invalidChunkDuration:
        return "AudioStreamError.invalidChunkDuration";
    }
    // Reached only by a kind value outside the listed cases, such as one cast from an integer.
    return "AudioStreamError";
}

} // namespace

AudioStreamError::AudioStreamError(Kind kind)
    : KindedError(kind, kindName(kind))
{
}

} // namespace Murmuro
