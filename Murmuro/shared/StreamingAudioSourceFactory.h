#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DiskBackedAudioSampleSource.h"

#include <cstdint>
#include <filesystem>

namespace Platform::audio {
class AudioFile;
class FormatConverter;
} // namespace Platform::audio

namespace Murmuro {

// Turns any audio file the platform can read into a disk-backed sample
// source: 32-bit float, one channel, at the target rate, written to
// "murmuro-streaming-<UUID>.raw" in $TMPDIR (else /tmp). The file is
// converted in fixed-size pieces, so memory use doesn't grow with its length.
//
// The caller owns the temporary file and calls cleanup() on the source when
// done. When creation fails, the partial file is removed.
class StreamingAudioSourceFactory {
public:
    struct DiskBackedSource {
        DiskBackedAudioSampleSource source;
        double loadDuration; // seconds spent converting and mapping
    };

    StreamingAudioSourceFactory();

    // Throws StreamingAudioError (every failure, including the platform's,
    // arrives as processingFailed).
    DiskBackedSource makeDiskBackedSource(const std::filesystem::path& url, int targetSampleRate) const;

private:
    class TemporaryFile;

    std::int64_t streamConvert(Platform::audio::AudioFile& audioFile, Platform::audio::FormatConverter& converter,
        TemporaryFile& handle) const;
    DiskBackedSource createSource(const std::filesystem::path& url, int targetSampleRate) const;
    static std::filesystem::path makeTemporaryURL();

    AppLogger logger;
};

} // namespace Murmuro
