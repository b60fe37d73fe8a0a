/*
 * Pins down how AudioFormat is validated and compared and how PCMBuffer lays out its memory.
 * AudioFormat::make returns an empty result for a rate or channel count that no stream can have,
 * where the constructor throws PlatformError. PCMBuffer offers only the typed channel pointer of
 * its sample type, lays channels out one per buffer or interleaved in one, starts zeroed, keeps
 * frameLength within capacity, keeps its storage across a move, and reports a size too large to
 * allocate.
 */
#include "Platform/PlatformError.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Platform::PlatformError;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;

TEST(AudioFormat, RejectsRatesAndChannelCountsNoStreamCanHave)
{
    // Each entry has a rate that is zero, negative, NaN or infinite, or a channel count of zero;
    // both make and the constructor are checked so the two paths agree.
    const struct {
        double rate;
        std::uint32_t channels;
    } invalid[] = { { 0.0, 1 }, { -16000.0, 1 }, { std::nan(""), 1 }, { std::numeric_limits<double>::infinity(), 1 },
        { 16000.0, 0 } };
    for (const auto& format : invalid) {
        EXPECT_FALSE(AudioFormat::make(CommonFormat::pcmFormatFloat32, format.rate, format.channels, false))
            << format.rate << " " << format.channels;
        EXPECT_THROW(AudioFormat(CommonFormat::pcmFormatFloat32, format.rate, format.channels, false), PlatformError);
    }
    // Only positivity and finiteness are required: half a hertz with six interleaved int16
    // channels is accepted.
    EXPECT_TRUE(AudioFormat::make(CommonFormat::pcmFormatInt16, 0.5, 6, true));
}

TEST(AudioFormat, EqualityComparesEveryFieldAndDescriptionNamesThem)
{
    const AudioFormat format(CommonFormat::pcmFormatFloat32, 44100.0, 2, false);
    EXPECT_EQ(format, AudioFormat(CommonFormat::pcmFormatFloat32, 44100.0, 2, false));
    EXPECT_NE(format, AudioFormat(CommonFormat::pcmFormatFloat64, 44100.0, 2, false));
    EXPECT_NE(format, AudioFormat(CommonFormat::pcmFormatFloat32, 48000.0, 2, false));
    EXPECT_NE(format, AudioFormat(CommonFormat::pcmFormatFloat32, 44100.0, 1, false));
    EXPECT_NE(format, AudioFormat(CommonFormat::pcmFormatFloat32, 44100.0, 2, true));
    // The description gives channel count, rate with one decimal, sample type and layout.
    EXPECT_EQ(format.description(), "2 ch, 44100.0 Hz, Float32, non-interleaved");
}

TEST(PCMBuffer, OffersOnlyTheChannelDataOfItsSampleType)
{
    const struct {
        CommonFormat format;
        bool hasFloat, hasInt16, hasInt32;
    } cases[] = {
        { CommonFormat::pcmFormatFloat32, true, false, false },
        { CommonFormat::pcmFormatInt16, false, true, false },
        { CommonFormat::pcmFormatInt32, false, false, true },
        { CommonFormat::pcmFormatFloat64, false, false, false },
    };
    // Float64 has none of the three typed accessors, so all of them come back null for it.
    for (const auto& entry : cases) {
        PCMBuffer buffer(AudioFormat(entry.format, 16000.0, 2, false), 8);
        EXPECT_EQ(buffer.floatChannelData() != nullptr, entry.hasFloat);
        EXPECT_EQ(buffer.int16ChannelData() != nullptr, entry.hasInt16);
        EXPECT_EQ(buffer.int32ChannelData() != nullptr, entry.hasInt32);
        // Whatever the sample type, data gives a pointer for 1 and null for 2 on these two-channel
        // planar buffers.
        EXPECT_NE(buffer.data(1), nullptr);
        EXPECT_EQ(buffer.data(2), nullptr);
    }
}

TEST(PCMBuffer, LayoutFollowsInterleavingAndStartsZeroed)
{
    PCMBuffer planar(AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 3, false), 4);
    EXPECT_EQ(planar.bufferCount(), 3u);
    EXPECT_EQ(planar.stride(), 1u);
    EXPECT_EQ(planar.bytesPerFrame(), 4u);
    // Planar: one buffer per channel, stride 1, and 4 bytes per frame for one float; channel 2
    // starts 2 × 4 = 8 floats after channel 0, so the channels sit back to back.
    EXPECT_EQ(planar.floatChannelData()[2] - planar.floatChannelData()[0], 8);

    PCMBuffer interleaved(AudioFormat(CommonFormat::pcmFormatInt16, 16000.0, 3, true), 4);
    EXPECT_EQ(interleaved.bufferCount(), 1u);
    // Interleaved: one buffer with a stride of 3 samples and 3 × 2 = 6 bytes per frame; all 4 × 3
    // = 12 values start at zero.
    EXPECT_EQ(interleaved.stride(), 3u);
    EXPECT_EQ(interleaved.bytesPerFrame(), 6u);
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(interleaved.int16ChannelData()[0][index], 0);
    }
}

TEST(PCMBuffer, FrameLengthCannotPassCapacityAndPointersSurviveMoves)
{
    PCMBuffer buffer(AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 1, false), 4);
    EXPECT_EQ(buffer.frameLength(), 0u);
    buffer.setFrameLength(4);
    // With capacity 4, setting 5 throws and leaves the frame length at 4.
    EXPECT_THROW(buffer.setFrameLength(5), PlatformError);
    EXPECT_EQ(buffer.frameLength(), 4u);

    float* samples = buffer.floatChannelData()[0];
    samples[3] = 0.25f;
    const PCMBuffer moved = std::move(buffer);
    // The pointer taken before the move still points at the storage, and the value written through
    // it reads back from the moved-to buffer.
    EXPECT_EQ(moved.floatChannelData()[0], samples);
    EXPECT_EQ(moved.floatChannelData()[0][3], 0.25f);
}

TEST(PCMBuffer, AnImpossibleSizeIsReportedNotAllocated)
{
    // A format with 0xFFFFFFFF channels is itself valid; with 8-byte samples times 0xFFFFFFFF
    // frames, make returns empty and the constructor throws instead of trying to allocate.
    const AudioFormat wide(CommonFormat::pcmFormatFloat64, 16000.0, 0xFFFFFFFFu, false);
    EXPECT_FALSE(PCMBuffer::make(wide, 0xFFFFFFFFu));
    EXPECT_THROW(PCMBuffer(wide, 0xFFFFFFFFu), PlatformError);
}
