/*
 * Exercises AudioFile against WAV files written by AudioFileWriter into a ScratchDirectory. The
 * tests check that reading in pieces advances framePosition and ends with an empty read, that a
 * 16-bit file comes back as float in the unit range, that open failures name the path, and that
 * buffers the file cannot fill are refused without moving the position. writeStereoRamp makes a
 * file in which every sample can be predicted from its frame index.
 */
#include "Platform/PlatformError.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/audio/AudioFileWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using Platform::PlatformError;
using Platform::audio::AudioFile;
using Platform::audio::AudioFileWriter;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using testing::HasSubstr;

namespace {

// Frame i holds i/1000 on the left and -i/1000 on the right.
void writeStereoRamp(const std::filesystem::path& path, std::uint32_t frames)
{
    // Non-interleaved float32 at 22050 Hz is the format the first test expects processingFormat to
    // report for this file.
    const AudioFormat format(CommonFormat::pcmFormatFloat32, 22050.0, 2, false);
    PCMBuffer buffer(format, frames);
    // A new buffer has frame length 0 (see the PCMBuffer tests), so the length is set to the full
    // capacity before the samples are filled in.
    buffer.setFrameLength(frames);
    for (std::uint32_t index = 0; index < frames; ++index) {
        buffer.floatChannelData()[0][index] = static_cast<float>(index) / 1000.0f;
        buffer.floatChannelData()[1][index] = -static_cast<float>(index) / 1000.0f;
    }
    AudioFileWriter writer(path, format);
    writer.write(buffer);
}

} // namespace

TEST(AudioFile, ReadsInPiecesAsNonInterleavedFloatAtTheFilesRate)
{
    const ScratchDirectory folder;
    writeStereoRamp(folder / "ramp.wav", 10000);

    AudioFile file(folder / "ramp.wav");
    EXPECT_EQ(file.processingFormat(), AudioFormat(CommonFormat::pcmFormatFloat32, 22050.0, 2, false));
    EXPECT_EQ(file.length(), 10000);

    // Capacity 6000 is less than the 10000 frames in the file, so the first read fills it and
    // leaves 4000.
    PCMBuffer buffer(file.processingFormat(), 6000);
    file.read(buffer);
    EXPECT_EQ(buffer.frameLength(), 6000u);
    EXPECT_EQ(file.framePosition(), 6000);
    // Frame 5000 holds 5000/1000 = 5 on the left and -5 on the right.
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[0][5000], 5.0f);
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[1][5000], -5.0f);

    // Asking for 6000 frames when only 4000 remain gives a short buffer that starts at frame 6000
    // (6.0) and ends at frame 9999 (-9.999 on the right).
    file.read(buffer, 6000);
    EXPECT_EQ(buffer.frameLength(), 4000u);
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[0][0], 6.0f);
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[1][3999], -9.999f);

    // At the end of the file a read gives zero frames instead of throwing, and the position stays
    // at 10000.
    file.read(buffer);
    EXPECT_EQ(buffer.frameLength(), 0u);
    EXPECT_EQ(file.framePosition(), 10000);
}

TEST(AudioFile, ScalesIntegerSamplesToUnitRange)
{
    const ScratchDirectory folder;
    // The file is 16-bit PCM although the buffer written is float, so the values pass through 16
    // bits and back.
    const AudioFormat fileFormat(CommonFormat::pcmFormatInt16, 16000.0, 1, false);
    PCMBuffer samples(AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 1, false), 3);
    samples.setFrameLength(3);
    samples.floatChannelData()[0][0] = 0.5f;
    samples.floatChannelData()[0][1] = -0.5f;
    samples.floatChannelData()[0][2] = 0.0f;
    AudioFileWriter(folder / "pcm16.wav", fileFormat).write(samples);

    AudioFile file(folder / "pcm16.wav");
    EXPECT_EQ(file.processingFormat().commonFormat(), CommonFormat::pcmFormatFloat32);
    PCMBuffer buffer(file.processingFormat(), 3);
    file.read(buffer);
    // 0.5 and -0.5 come back only within a 16-bit step, while zero must come back exactly.
    EXPECT_NEAR(buffer.floatChannelData()[0][0], 0.5f, 1e-4);
    EXPECT_NEAR(buffer.floatChannelData()[0][1], -0.5f, 1e-4);
    EXPECT_EQ(buffer.floatChannelData()[0][2], 0.0f);
}

TEST(AudioFile, OpeningFailuresNameThePath)
{
    const ScratchDirectory folder;
    // One path does not exist and the other exists but holds text, so both a failed open and a
    // failed parse must name the path.
    std::ofstream(folder / "notes.wav") << "these are not samples";
    for (const auto& path : { folder / "missing.wav", folder / "notes.wav" }) {
        try {
            AudioFile file(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "AudioFile");
            EXPECT_THAT(error.what(), HasSubstr(path.string()));
        }
    }
}

TEST(AudioFile, RefusesBuffersItCannotFill)
{
    const ScratchDirectory folder;
    writeStereoRamp(folder / "ramp.wav", 100);
    AudioFile file(folder / "ramp.wav");

    // A mono buffer for a stereo file has the wrong channel count, and asking for 11 frames
    // exceeds the small buffer's capacity of 10.
    PCMBuffer mono(AudioFormat(CommonFormat::pcmFormatFloat32, 22050.0, 1, false), 100);
    EXPECT_THROW(file.read(mono), PlatformError);
    PCMBuffer small(file.processingFormat(), 10);
    EXPECT_THROW(file.read(small, 11), PlatformError);
    // Neither refused read consumed any frames.
    EXPECT_EQ(file.framePosition(), 0);
}
