#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"

#include <filesystem>
#include <memory>

namespace Platform::audio {

// Writes a WAV file. The file's sample encoding follows the common format of
// `fileFormat` (Float32, Float64, Int16 or Int32 PCM); its rate and channel
// count are fileFormat's. The file is complete once the writer is destroyed
// or close() returns.
class AudioFileWriter {
public:
    // Throws PlatformError (domain "AudioFile") when the file can't be created.
    AudioFileWriter(const std::filesystem::path& path, const AudioFormat& fileFormat);
    AudioFileWriter(AudioFileWriter&&) noexcept;
    AudioFileWriter& operator=(AudioFileWriter&&) noexcept;
    ~AudioFileWriter();

    // Appends the buffer's frameLength frames. The buffer must be 32-bit
    // float (interleaved or not) with the file's channel count. Throws
    // PlatformError (domain "AudioFile") otherwise or when writing fails.
    void write(const PCMBuffer& buffer);

    // Finishes the file (header sizes) and closes it; later writes throw.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::audio
