#pragma once

// Hand-made WAV files for tests that read audio from memory.

#include <cstdint>
#include <string>
#include <vector>

namespace AudioTestSignals {

namespace wav_bytes_detail {

inline void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void appendText(std::vector<std::uint8_t>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

} // namespace wav_bytes_detail

// A 16-bit PCM WAV file of interleaved `samples`. `claimedDataBytes`, when
// not 0, is written as the data chunk's size in place of the true one.
inline std::vector<std::uint8_t> wavBytes(std::uint32_t sampleRate, std::uint16_t channels,
    const std::vector<std::int16_t>& samples, std::uint32_t claimedDataBytes = 0)
{
    using namespace wav_bytes_detail;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes;
    appendText(bytes, "RIFF");
    appendLittleEndian(bytes, 36 + dataBytes, 4);
    appendText(bytes, "WAVEfmt ");
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2);
    appendLittleEndian(bytes, channels, 2);
    appendLittleEndian(bytes, sampleRate, 4);
    appendLittleEndian(bytes, sampleRate * channels * 2, 4);
    appendLittleEndian(bytes, channels * 2u, 2);
    appendLittleEndian(bytes, 16, 2);
    appendText(bytes, "data");
    appendLittleEndian(bytes, claimedDataBytes != 0 ? claimedDataBytes : dataBytes, 4);
    for (const std::int16_t sample : samples) {
        appendLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
    }
    return bytes;
}

} // namespace AudioTestSignals
