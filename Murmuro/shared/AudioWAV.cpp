/*
 * Turns float samples into a complete mono 16-bit PCM WAV byte array. The 44-byte RIFF header is
 * written field by field in little-endian order, with sizes and rates clamped to fit 32-bit
 * fields. Each sample is then divided by the buffer's finite peak and converted to int16.
 */
#include "Murmuro/shared/AudioWAV.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace Murmuro {

namespace {

constexpr std::size_t headerSize = 44;

void appendText(std::vector<std::uint8_t>& bytes, std::string_view text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Walks the unsigned form low byte first, so a negative int16 keeps its two's-complement bits;
// e.g. -2 (0xFFFE) becomes the bytes FE FF.
template <typename T> void appendLittleEndian(std::vector<std::uint8_t>& bytes, T value)
{
    using Unsigned = std::make_unsigned_t<T>;
    auto bits = static_cast<Unsigned>(value);
    for (std::size_t index = 0; index < sizeof(T); ++index) {
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        bits = static_cast<Unsigned>(bits >> 8);
    }
}

// Header fields are unsigned 32-bit: values outside that range are clamped
// (and NaN read as 0) rather than left to undefined conversion.
std::uint32_t headerValue(double value)
{
    if (!(value > 0)) {
        return 0;
    }
    return value >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
}

// A NaN or infinite sample would otherwise become a full-scale click (or, as
// the peak, silence everything else).
float playableSample(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

float peakOf(const std::vector<float>& samples)
{
    if (samples.empty()) {
        // An empty buffer gets 1 so the result is never a zero divisor, though with no samples the
        // loop in data() divides nothing.
        return 1.0f;
    }
    float peak = std::fabs(playableSample(samples.front()));
    for (const float sample : samples) {
        const float magnitude = std::fabs(playableSample(sample));
        if (magnitude > peak) {
            peak = magnitude;
        }
    }
    return peak;
}

std::int16_t pcmValue(float sample)
{
    // Values at or above 1 give 32767 and values below -1 give -32767, so -32768 never appears;
    // the cast truncates toward zero, e.g. 0.5 gives 16383.
    if (sample < 1.0f) {
        return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
    }
    return 32767;
}

} // namespace

std::vector<std::uint8_t> AudioWAV::data(const std::vector<float>& samples, double sampleRate)
{
    const std::uint64_t dataBytes = 2 * static_cast<std::uint64_t>(samples.size());
    const std::uint32_t dataSize = headerValue(static_cast<double>(dataBytes));
    const float peak = peakOf(samples);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(headerSize + dataBytes);
    appendText(bytes, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the sample data.
    appendLittleEndian<std::uint32_t>(bytes, headerValue(static_cast<double>(dataBytes) + 36.0));
    appendText(bytes, "WAVE");
    appendText(bytes, "fmt ");
    appendLittleEndian<std::uint32_t>(bytes, 16);
    appendLittleEndian<std::uint16_t>(bytes, 1);
    appendLittleEndian<std::uint16_t>(bytes, 1);
    appendLittleEndian<std::uint32_t>(bytes, headerValue(sampleRate));
    // Byte rate is the sample rate times 2 bytes per mono 16-bit frame; e.g. 16000 Hz gives 32000.
    appendLittleEndian<std::uint32_t>(bytes, headerValue(sampleRate * 2.0));
    appendLittleEndian<std::uint16_t>(bytes, 2);
    appendLittleEndian<std::uint16_t>(bytes, 16);
    appendText(bytes, "data");
    appendLittleEndian<std::uint32_t>(bytes, dataSize);

    for (const float sample : samples) {
        const float playable = playableSample(sample);
        // A buffer that is all zeros (or all non-finite) has peak 0, so its samples pass unscaled
        // instead of being divided by zero.
        appendLittleEndian<std::int16_t>(bytes, pcmValue(peak > 0 ? playable / peak : playable));
    }
    return bytes;
}

} // namespace Murmuro
