/*
 * Copies a range of frames out of a captured sample's raw bytes into a PCMBuffer, after checking
 * the description, the format match and every size.
 */
#include "Platform/audio/SampleBuffer.h"

#include <cstring>

namespace Platform::audio {

SampleBuffer::SampleBuffer(
    std::optional<StreamDescription> formatDescription, std::vector<std::byte> data, std::int64_t numSamples)
    : formatDescription_(formatDescription)
    , data_(std::move(data))
    , numSamples_(numSamples)
{
}

std::int32_t SampleBuffer::copyPCMData(std::int64_t frameOffset, std::int64_t frameCount, PCMBuffer& buffer) const
{
    if (!formatDescription_) {
        return errorRequiredParameterMissing;
    }
    const auto& description = *formatDescription_;
    const auto format = AudioFormat::make(
        description.commonFormat, description.sampleRate, description.channelsPerFrame, description.interleaved);
    // The description must rebuild to a format equal to the buffer's, so the byte layout below
    // matches the buffer's regions.
    if (!format || !(*format == buffer.format())) {
        return errorInvalidMediaFormat;
    }
    if (frameOffset < 0 || frameCount < 0 || frameOffset + frameCount > numSamples_
        || frameCount > static_cast<std::int64_t>(buffer.frameCapacity())) {
        return errorArrayTooSmall;
    }
    const std::size_t frameBytes = buffer.bytesPerFrame();
    // Each region is numSamples frames long: one channel when non-interleaved, all the data when
    // interleaved. Example: 2 channels, 480 samples, Float32 non-interleaved puts channel 1 at
    // byte 1920.
    const std::size_t channelBytes = static_cast<std::size_t>(numSamples_) * frameBytes;
    if (data_.size() < channelBytes * buffer.bufferCount()) {
        return errorArrayTooSmall;
    }
    for (std::uint32_t index = 0; index < buffer.bufferCount(); ++index) {
        const std::byte* source
            = data_.data() + index * channelBytes + static_cast<std::size_t>(frameOffset) * frameBytes;
        std::memcpy(buffer.data(index), source, static_cast<std::size_t>(frameCount) * frameBytes);
    }
    return noErr;
}

} // namespace Platform::audio
