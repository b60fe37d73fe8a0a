#pragma once

#include <string>

namespace Murmuro {

// The three chunk sizes of the end-of-utterance recogniser, each with a model
// set of its own, and their constants.
class StreamingChunkSize {
public:
    enum Case {
        ms160,
        ms320,
        ms1600,
    };

    constexpr StreamingChunkSize(Case value) noexcept
        : value_(value)
    {
    }

    constexpr Case value() const noexcept { return value_; }

    // Samples fed to the encoder per chunk: 2560, 10080, 50928.
    int chunkSamples() const noexcept;
    // Samples the stream advances per chunk: 1280, 5120, 25600.
    int shiftSamples() const noexcept;
    // Mel frames of one chunk: 17, 64, 320.
    int melFrames() const noexcept;
    // Encoder frames of a chunk that are decoded: 2, 4, 20.
    int validOutputLen() const noexcept;
    // Mel frames of the encoder's pre-encode cache: 16, 9, 9.
    int preCacheSize() const noexcept;
    // chunkSamples / 16: 160, 630, 3183.
    int durationMs() const noexcept { return chunkSamples() / 16; }
    // "160ms", "320ms", "1600ms".
    std::string modelSubdirectory() const;

    constexpr bool operator==(const StreamingChunkSize&) const = default;

private:
    Case value_;
};

} // namespace Murmuro
