/*
 * Turns audio from files, platform sample buffers, PCM buffers or plain float vectors into a
 * single channel of float samples at the target rate, by default 16 kHz mono. The paths meet in
 * convertBuffer. It refuses implausible rates before allocating, mixes sources of more than two
 * channels down by hand, and otherwise drives the platform FormatConverter over the whole input,
 * collecting channel 0 of each output block. resampleBuffer and resampleAudioFile skip conversion
 * for input already in the target format and only copy channel 0. Failures throw
 * AudioConverterError.
 */
#include "Murmuro/shared/AudioConverter.h"

#include "Murmuro/shared/AudioConverterError.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/audio/FormatConverter.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Murmuro {

using Platform::audio::AudioFile;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::FormatConverter;
using Platform::audio::PCMBuffer;
using Platform::audio::SampleBuffer;
using Platform::text::describe;

namespace {

// Output is collected through a block of this many frames at most, so a
// long file is not held twice while it is converted.
constexpr std::uint32_t outputBlockFrames = 16384;
// uint32 max as a double, the upper limit frameCount accepts.
constexpr double maxFrameCount = std::numeric_limits<std::uint32_t>::max();

// Rates a real recording can have. A header is free to claim 1 Hz, which
// would make 16 kHz output 16,000 times the file (gigabytes from 20 KB);
// such a file is refused before anything is allocated.
constexpr double minimumSampleRate = 1000.0;
constexpr double maximumSampleRate = 768000.0;

bool isUsableRate(const AudioFormat& format)
{
    return format.sampleRate() >= minimumSampleRate && format.sampleRate() <= maximumSampleRate;
}

// A frame count the platform's 32-bit buffers can hold; larger requests are
// reported as a buffer that can't be made.
std::uint32_t frameCount(double frames)
{
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(frames >= 0 && frames <= maxFrameCount)) {
        throw AudioConverterError::failedToCreateBuffer();
    }
    return static_cast<std::uint32_t>(frames);
}

PCMBuffer makeBuffer(const AudioFormat& format, std::uint32_t capacity)
{
    auto buffer = PCMBuffer::make(format, capacity);
    if (!buffer) {
        throw AudioConverterError::failedToCreateBuffer();
    }
    return std::move(*buffer);
}

// Sample `frame` of `channel`, wherever the buffer's layout puts it.
float sampleAt(const PCMBuffer& buffer, std::uint32_t channel, std::uint32_t frame)
{
    if (buffer.format().isInterleaved()) {
        // Interleaved frames are stored one after another; with stride 4, channel 2 of frame 3
        // sits at index 14.
        return buffer.floatChannelData()[0][static_cast<std::size_t>(frame) * buffer.stride() + channel];
    }
    return buffer.floatChannelData()[channel][frame];
}

} // namespace

AudioFormat AudioConverter::defaultTargetFormat()
{
    // Float32, 16,000 Hz, one channel, not interleaved.
    return AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 1, false);
}

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat, bool debug)
    : logger("AudioConverter")
    , targetFormat_(targetFormat.value_or(defaultTargetFormat()))
    , debug(debug)
{
}

bool AudioConverter::isTargetFormat(const AudioFormat& format) const
{
    // Exact equality: a buffer that differs only in interleaving still goes through conversion.
    return format == targetFormat_;
}

void AudioConverter::appendFirstChannel(const PCMBuffer& buffer, std::vector<float>& result)
{
    // A buffer without float data, or an empty one, adds nothing.
    if (buffer.floatChannelData() == nullptr || buffer.frameLength() == 0) {
        return;
    }
    const float* channel = buffer.floatChannelData()[0];
    if (buffer.stride() == 1) {
        // With stride 1 the channel is contiguous and is appended in one insert.
        result.insert(result.end(), channel, channel + buffer.frameLength());
        return;
    }
    // An interleaved buffer holds channel 0 in every stride-th place.
    for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
        result.push_back(channel[static_cast<std::size_t>(frame) * buffer.stride()]);
    }
}

std::vector<float> AudioConverter::extractFloatArray(const PCMBuffer& buffer)
{
    std::vector<float> result;
    result.reserve(buffer.floatChannelData() ? buffer.frameLength() : 0);
    appendFirstChannel(buffer, result);
    return result;
}

std::vector<float> AudioConverter::resampleBuffer(const PCMBuffer& buffer) const
{
    if (isTargetFormat(buffer.format())) {
        // Already in the target format, so only channel 0 is copied.
        return extractFloatArray(buffer);
    }
    return convertBuffer(buffer, targetFormat_);
}

std::vector<float> AudioConverter::convertBuffer(const PCMBuffer& buffer, const AudioFormat& format) const
{
    const AudioFormat& source = buffer.format();
    // Checked before the capacity is computed, so the ratio is at most 768 and the reservation
    // stays bounded.
    if (!isUsableRate(source) || !isUsableRate(format)) {
        throw AudioConverterError::failedToCreateConverter();
    }
    if (source.channelCount() > 2) {
        // More than two channels go to the hand-written path, which averages them; one or two
        // channels go to the platform converter.
        return linearResample(buffer, format);
    }
    const auto converter = FormatConverter::make(source, format);
    if (!converter) {
        throw AudioConverterError::failedToCreateConverter();
    }
    const std::uint32_t capacity
        = frameCount(std::ceil(format.sampleRate() / source.sampleRate() * static_cast<double>(buffer.frameLength())));
    std::vector<float> result;
    result.reserve(capacity);

    // The whole buffer is the whole stream, so the resampler's latency (the
    // tail of the signal) is flushed too.
    PCMBuffer output = makeBuffer(format, std::clamp<std::uint32_t>(capacity, 1, outputBlockFrames));
    const auto error = converter->convertWhole(buffer, FormatConverter::AfterInput::endOfStream, output,
        [&result](const PCMBuffer& converted) { appendFirstChannel(converted, result); });
    if (error) {
        throw AudioConverterError::conversionFailed(error);
    }

    if (debug) {
        logger.debug("Audio conversion: " + std::to_string(buffer.frameLength()) + " samples → "
            + std::to_string(result.size()) + " samples, ratio: "
            + describe(static_cast<double>(result.size()) / static_cast<double>(buffer.frameLength())));
    }
    return result;
}

std::vector<float> AudioConverter::linearResample(const PCMBuffer& buffer, const AudioFormat& format) const
{
    if (buffer.floatChannelData() == nullptr) {
        throw AudioConverterError::failedToCreateBuffer();
    }
    const std::uint32_t frames = buffer.frameLength();
    const std::uint32_t channels = buffer.format().channelCount();
    // Each channel weighs equally: with four channels every sample is scaled by 0.25.
    const float scale = 1.0f / static_cast<float>(channels);
    std::vector<float> mono(frames);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            sum += sampleAt(buffer, channel, frame);
        }
        mono[frame] = scale * sum;
    }

    const double sourceRate = buffer.format().sampleRate();
    const double targetRate = format.sampleRate();
    if (sourceRate == targetRate) {
        return mono;
    }
    const double ratio = sourceRate / targetRate;
    // For 48 kHz to 16 kHz the ratio is 3, and 100 frames give 33 outputs, the fraction truncated.
    const auto length = static_cast<std::size_t>(static_cast<double>(frames) / ratio);
    std::vector<float> output(length, 0.0f);
    for (std::size_t index = 0; index < length; ++index) {
        // For 44.1 kHz to 16 kHz the ratio is 2.75625. Output 1 reads position 2.75625, blending
        // 24.4% of mono[2] with 75.6% of mono[3].
        const double position = ratio * static_cast<double>(index);
        const auto sourceIndex = static_cast<std::size_t>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(sourceIndex));
        if (sourceIndex + 1 < frames) {
            output[index] = (1.0f - fraction) * mono[sourceIndex] + mono[sourceIndex + 1] * fraction;
        } else if (sourceIndex < frames) {
            output[index] = mono[sourceIndex];
        }
    }
    if (debug) {
        logger.debug("Manual resampling: " + std::to_string(channels) + " channels → mono, " + describe(sourceRate)
            + "Hz → " + describe(targetRate) + "Hz");
    }
    return output;
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& url) const
{
    AudioFile file(url);
    // The buffer is sized to the file's full length, so the file is read in a single call.
    PCMBuffer buffer = makeBuffer(file.processingFormat(), frameCount(static_cast<double>(file.length())));
    file.read(buffer);
    if (isTargetFormat(buffer.format())) {
        return extractFloatArray(buffer);
    }
    return convertBuffer(buffer, targetFormat_);
}

std::vector<float> AudioConverter::resampleAudioFile(const std::string& path) const
{
    return resampleAudioFile(std::filesystem::path(path));
}

PCMBuffer AudioConverter::extractAVAudioPCMBuffer(const SampleBuffer& sampleBuffer) const
{
    const auto& description = sampleBuffer.formatDescription();
    if (!description) {
        throw AudioConverterError::sampleBufferFormatMissing();
    }
    const auto format = AudioFormat::make(
        description->commonFormat, description->sampleRate, description->channelsPerFrame, description->interleaved);
    if (!format) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    const std::int64_t frames = sampleBuffer.numSamples();
    PCMBuffer buffer = makeBuffer(*format, frameCount(static_cast<double>(frames)));
    // frameCount has already refused counts outside 0 to uint32 max, so this cast keeps the value.
    buffer.setFrameLength(static_cast<std::uint32_t>(frames));
    // An empty sample buffer skips the copy and yields an empty buffer.
    if (frames > 0) {
        const std::int32_t status = sampleBuffer.copyPCMData(0, frames, buffer);
        if (status != SampleBuffer::noErr) {
            throw AudioConverterError::sampleBufferCopyFailed(status);
        }
    }
    return buffer;
}

std::vector<float> AudioConverter::resampleSampleBuffer(const SampleBuffer& sampleBuffer) const
{
    // Always goes through convertBuffer, without the target-format shortcut resampleBuffer takes.
    return convertBuffer(extractAVAudioPCMBuffer(sampleBuffer), targetFormat_);
}

std::vector<float> AudioConverter::resample(std::vector<float> samples, double sampleRate) const
{
    // Empty input, or input already at the target rate, is returned unchanged. The samples are
    // taken to be one channel.
    if (samples.empty() || sampleRate == targetFormat_.sampleRate()) {
        return samples;
    }
    return resampleWithAVAudio(samples, sampleRate, targetFormat_.sampleRate());
}

std::vector<float> AudioConverter::resampleWithAVAudio(
    const std::vector<float>& samples, double sourceRate, double targetRate) const
{
    const auto sourceFormat = AudioFormat::make(CommonFormat::pcmFormatFloat32, sourceRate, 1, false);
    if (!sourceFormat) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    PCMBuffer buffer = makeBuffer(*sourceFormat, frameCount(static_cast<double>(samples.size())));
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    // The source format is mono and not interleaved, so channel 0 holds every sample contiguously.
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData()[0]);
    const auto destinationFormat = AudioFormat::make(CommonFormat::pcmFormatFloat32, targetRate, 1, false);
    if (!destinationFormat) {
        throw AudioConverterError::failedToCreateSourceFormat();
    }
    // convertBuffer still applies the rate bounds, so a rate such as 500 Hz is refused there.
    return convertBuffer(buffer, *destinationFormat);
}

} // namespace Murmuro
