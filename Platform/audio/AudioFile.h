#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Platform::audio {

// An audio file opened for reading, in any container and encoding libsndfile
// reads. Samples are delivered in the processing format: 32-bit float,
// non-interleaved, at the file's own rate and channel count. Integer encodings
// are scaled to [-1, 1).
//
// Reads advance framePosition(). Not safe for concurrent use.
class AudioFile {
public:
    // Throws PlatformError (domain "AudioFile") naming the path and the
    // reason when the file can't be opened or isn't audio.
    explicit AudioFile(const std::filesystem::path& path);
    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    const std::filesystem::path& path() const noexcept;
    const AudioFormat& processingFormat() const noexcept;
    // Length of the file in frames.
    std::int64_t length() const noexcept;
    // The next frame a read returns, from 0 to length().
    std::int64_t framePosition() const noexcept;

    // Reads up to `frames` frames from framePosition() into the start of
    // `buffer` and sets its frame length to the number read (0 at the end of
    // the file). Throws PlatformError (domain "AudioFile") when the buffer
    // isn't in the processing format, `frames` exceeds its capacity, or the
    // decoder fails.
    void read(PCMBuffer& buffer, std::uint32_t frames);
    // Reads up to the buffer's capacity.
    void read(PCMBuffer& buffer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::audio
