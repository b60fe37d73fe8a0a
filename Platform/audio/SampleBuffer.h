#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::audio {

// A media sample buffer as capture hands it over: a stream description
// (absent when the producer attached none), raw linear-PCM bytes and the
// number of samples (frames) they hold.
//
// The bytes are laid out as the description says: frame after frame for an
// interleaved stream, otherwise one channel's numSamples samples after the
// other's.
class SampleBuffer {
public:
    // The stream description as the producer filled it in; it may describe
    // an impossible format (0 channels, a rate that isn't positive).
    struct StreamDescription {
        double sampleRate = 0;
        std::uint32_t channelsPerFrame = 0;
        CommonFormat commonFormat = CommonFormat::pcmFormatFloat32;
        bool interleaved = false;
    };

    // Statuses of copyPCMData.
    static constexpr std::int32_t noErr = 0;
    static constexpr std::int32_t errorRequiredParameterMissing = -12731;
    static constexpr std::int32_t errorArrayTooSmall = -12737;
    static constexpr std::int32_t errorInvalidMediaFormat = -12743;

    SampleBuffer(
        std::optional<StreamDescription> formatDescription, std::vector<std::byte> data, std::int64_t numSamples);

    const std::optional<StreamDescription>& formatDescription() const noexcept { return formatDescription_; }
    const std::vector<std::byte>& data() const noexcept { return data_; }
    std::int64_t numSamples() const noexcept { return numSamples_; }

    // Copies frames frameOffset ..< frameOffset + frameCount into the first
    // frames of `buffer`, which must have the described format. Returns noErr,
    // or a negative status when there is no description, the formats differ,
    // or the bytes or the buffer are too small. Leaves the buffer's frame
    // length alone.
    std::int32_t copyPCMData(std::int64_t frameOffset, std::int64_t frameCount, PCMBuffer& buffer) const;

private:
    std::optional<StreamDescription> formatDescription_;
    std::vector<std::byte> data_;
    std::int64_t numSamples_;
};

} // namespace Platform::audio
