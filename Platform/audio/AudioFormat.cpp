/*
 * Validates and describes linear PCM formats. The throwing constructor and the non-throwing make()
 * both test isValid() and build through the private Unchecked constructor, so they accept exactly
 * the same values; bytesPerSample() and description() switch on the common format.
 */
#include "Platform/audio/AudioFormat.h"

#include "Platform/PlatformError.h"
#include "Platform/text/NumberText.h"

#include <cmath>

namespace Platform::audio {

namespace {

bool isValid(double sampleRate, std::uint32_t channelCount)
{
    // isfinite rejects NaN and infinities before the comparison; a rate of 0 or -44100 fails, as
    // does any rate with 0 channels.
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0;
}

const char* formatName(CommonFormat format)
{
    switch (format) {
    case CommonFormat::pcmFormatFloat32:
        return "Float32";
    case CommonFormat::pcmFormatFloat64:
        return "Float64";
    case CommonFormat::pcmFormatInt16:
        return "Int16";
    case CommonFormat::pcmFormatInt32:
        return "Int32";
    }
    return "?";
}

} // namespace

// The empty Unchecked tag selects this overload, which stores the values without checking; its
// callers check them right before or right after.
AudioFormat::AudioFormat(
    Unchecked, CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved) noexcept
    : commonFormat_(commonFormat)
    , sampleRate_(sampleRate)
    , channelCount_(channelCount)
    , interleaved_(interleaved)
{
}

AudioFormat::AudioFormat(CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved)
    : AudioFormat(Unchecked {}, commonFormat, sampleRate, channelCount, interleaved)
{
    if (!isValid(sampleRate, channelCount)) {
        // Error code 1 in the "AudioFormat" domain, naming the channel count and rate that were
        // refused.
        throw PlatformError("AudioFormat", 1,
            "Invalid audio format: " + std::to_string(channelCount) + " ch, " + text::describe(sampleRate) + " Hz");
    }
}

std::optional<AudioFormat> AudioFormat::make(
    CommonFormat commonFormat, double sampleRate, std::uint32_t channelCount, bool interleaved) noexcept
{
    if (!isValid(sampleRate, channelCount)) {
        return std::nullopt;
    }
    return AudioFormat(Unchecked {}, commonFormat, sampleRate, channelCount, interleaved);
}

std::size_t AudioFormat::bytesPerSample() const noexcept
{
    switch (commonFormat_) {
    case CommonFormat::pcmFormatFloat32:
        return 4;
    case CommonFormat::pcmFormatFloat64:
        return 8;
    case CommonFormat::pcmFormatInt16:
        return 2;
    case CommonFormat::pcmFormatInt32:
        return 4;
    }
    // Reached only by a value outside the four named encodings.
    return 4;
}

std::string AudioFormat::description() const
{
    // For example "1 ch, 16000.0 Hz, Int16, interleaved".
    return std::to_string(channelCount_) + " ch, " + text::describe(sampleRate_) + " Hz, " + formatName(commonFormat_)
        + (interleaved_ ? ", interleaved" : ", non-interleaved");
}

} // namespace Platform::audio
