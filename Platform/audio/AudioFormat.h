#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform::audio {

// The sample encodings PCM buffers and converters work with.
enum class CommonFormat {
    pcmFormatFloat32,
    pcmFormatFloat64,
    pcmFormatInt16,
    pcmFormatInt32,
};

// Describes linear PCM audio: sample rate in hertz, channel count, sample
// encoding and whether the channels are interleaved in one buffer or kept in
// one buffer per channel. A format is always valid: the rate is finite and
// positive and there is at least one channel.
class AudioFormat {
public:
    // Throws PlatformError (domain "AudioFormat") for an invalid rate or 0 channels.
    AudioFormat(CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved);

    // The same without throwing: no value for an invalid rate or 0 channels.
    static std::optional<AudioFormat> make(
        CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved) noexcept;

    CommonFormat commonFormat() const noexcept { return commonFormat_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::uint32_t channelCount() const noexcept { return channelCount_; }
    bool isInterleaved() const noexcept { return interleaved_; }

    // Bytes of one sample of one channel.
    std::size_t bytesPerSample() const noexcept;

    // For example "2 ch, 44100.0 Hz, Float32, non-interleaved".
    std::string description() const;

    bool operator==(const AudioFormat&) const = default;

private:
    struct Unchecked { };
    AudioFormat(
        Unchecked, CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved) noexcept;

    CommonFormat commonFormat_;
    double sampleRate_;
    std::uint32_t channelCount_;
    bool interleaved_;
};

} // namespace Platform::audio
