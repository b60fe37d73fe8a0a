/*
 * Checks the bytes AudioWAV::data returns: a 44-byte RIFF/WAVE header for 16-bit mono PCM,
 * followed by little-endian samples. Small readers pull header fields and samples back out, so
 * each test can compare them with numbers worked out by hand.
 */
#include "Murmuro/shared/AudioWAV.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Murmuro::AudioWAV;

namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // The top byte is widened before its 24-bit shift because a uint8_t promotes to int, and a
    // value of 0x80 or more shifted that far would not fit in an int.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16
        | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t u16(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::string text(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return std::string(
        bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 4);
}

std::vector<std::int16_t> pcm(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::int16_t> values;
    // Samples begin after the 44-byte header, and the offset + 1 bound skips a lone trailing byte.
    for (std::size_t offset = 44; offset + 1 < bytes.size(); offset += 2) {
        values.push_back(static_cast<std::int16_t>(u16(bytes, offset)));
    }
    return values;
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

} // namespace

TEST(AudioWAV, HeaderDescribesSixteenBitMonoPCM)
{
    // Two samples give 4 data bytes. That makes 48 bytes in all, a RIFF size of 48 − 8 = 40 and a
    // byte rate of 24000 × 2 = 48000.
    const auto bytes = AudioWAV::data({ 0.5f, -0.25f }, 24000.0);
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(text(bytes, 0), "RIFF");
    EXPECT_EQ(u32(bytes, 4), 40u);
    EXPECT_EQ(text(bytes, 8), "WAVE");
    EXPECT_EQ(text(bytes, 12), "fmt ");
    EXPECT_EQ(u32(bytes, 16), 16u);
    EXPECT_EQ(u16(bytes, 20), 1u);
    EXPECT_EQ(u16(bytes, 22), 1u);
    EXPECT_EQ(u32(bytes, 24), 24000u);
    EXPECT_EQ(u32(bytes, 28), 48000u);
    EXPECT_EQ(u16(bytes, 32), 2u);
    EXPECT_EQ(u16(bytes, 34), 16u);
    EXPECT_EQ(text(bytes, 36), "data");
    EXPECT_EQ(u32(bytes, 40), 4u);
}

TEST(AudioWAV, SamplesArePeakNormalisedAndTruncated)
{
    const struct {
        std::vector<float> samples;
        std::vector<std::int16_t> expected;
    } cases[] = {
        { {}, {} },
        { { 0.5f, -0.25f }, { 32767, -16383 } },
        { { -0.5f, 0.25f }, { -32767, 16383 } },
        { { 0.0f, 0.0f, 0.0f }, { 0, 0, 0 } },
        { { 4.0f, 1.0f, -2.0f }, { 32767, 8191, -16383 } },
        // NaN and infinite samples are silence and leave the peak to the others.
        { { 0.5f, notANumber, -0.25f, infinity, -infinity }, { 32767, 0, -16383, 0, 0 } },
        { { notANumber, 0.25f }, { 0, 32767 } },
        { { notANumber, infinity }, { 0, 0 } },
    };
    // Each sample is scaled by 32767 / peak and cut toward zero. With peak 0.5, −0.25 becomes
    // −16383.5 and is stored as −16383. An all-zero input stays zero.
    for (const auto& entry : cases) {
        const auto bytes = AudioWAV::data(entry.samples, 16000.0);
        EXPECT_EQ(pcm(bytes), entry.expected);
        EXPECT_EQ(u32(bytes, 40), 2 * entry.samples.size());
        EXPECT_EQ(u32(bytes, 4), 36 + 2 * entry.samples.size());
    }
}

TEST(AudioWAV, RateFieldsKeepTheIntegerPart)
{
    const auto bytes = AudioWAV::data({}, 22050.5);
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32(bytes, 24), 22050u);
    // The byte rate uses the unrounded rate, 22050.5 × 2 = 44101, while the rate field keeps
    // 22050.
    EXPECT_EQ(u32(bytes, 28), 44101u);
}
