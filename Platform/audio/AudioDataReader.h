#pragma once

#include "Platform/audio/PCMBuffer.h"

#include <cstdint>
#include <span>

namespace Platform::audio {

// Decodes a whole audio file held in memory (any container and encoding
// libsndfile reads), for audio that never touches the disk.
class AudioDataReader {
public:
    // All frames of the file in the processing format: 32-bit float,
    // non-interleaved, at the file's own rate and channel count, integer
    // encodings scaled to [-1, 1). Throws PlatformError (domain "AudioFile")
    // when the bytes are not audio libsndfile can read, or hold more frames
    // than a buffer can.
    static PCMBuffer read(std::span<const std::uint8_t> bytes);
};

} // namespace Platform::audio
