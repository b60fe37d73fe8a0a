/*
 * Checks that AudioDataReader::read turns WAV bytes built in memory by wavBytes into a float
 * buffer with the file's rate and channel count, and that bytes which are not a WAV file throw
 * PlatformError in the "AudioFile" domain.
 */
#include "Platform/audio/AudioDataReader.h"

#include "Platform/PlatformError.h"
#include "Platform/audio/testing/WavBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Platform::PlatformError;
using Platform::audio::AudioDataReader;

namespace audio_data_reader_tests {

using AudioTestSignals::wavBytes;

TEST(AudioDataReaderTest, MonoWavComesBackAsScaledFloats)
{
    // 16384 scales to 0.5 and -32768 to -1, which fits a divisor of 32768; 32767 then gives
    // 32767/32768, just under 1, hence the tolerance on sample 3.
    const auto buffer = AudioDataReader::read(wavBytes(24000, 1, { 0, 16384, -32768, 32767 }));

    EXPECT_EQ(buffer.format().sampleRate(), 24000);
    EXPECT_EQ(buffer.format().channelCount(), 1u);
    ASSERT_EQ(buffer.frameLength(), 4u);
    const float* samples = buffer.floatChannelData()[0];
    EXPECT_FLOAT_EQ(samples[1], 0.5f);
    EXPECT_FLOAT_EQ(samples[2], -1.0f);
    EXPECT_NEAR(samples[3], 1.0f, 1e-4);
}

TEST(AudioDataReaderTest, StereoIsSplitIntoChannels)
{
    // Four interleaved values make two stereo frames; frame 1 is 8192 left and -8192 right, so
    // 0.25 and -0.25.
    const auto buffer = AudioDataReader::read(wavBytes(16000, 2, { 16384, -16384, 8192, -8192 }));

    ASSERT_EQ(buffer.frameLength(), 2u);
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[0][1], 0.25f);
    EXPECT_FLOAT_EQ(buffer.floatChannelData()[1][1], -0.25f);
}

TEST(AudioDataReaderTest, DataChunkLongerThanTheBytesGivesWhatIsThere)
{
    // The header claims 1000000 data bytes but only six follow; the reader must return the three
    // frames present rather than fail.
    const auto buffer = AudioDataReader::read(wavBytes(24000, 1, { 100, 200, 300 }, 1000000));

    EXPECT_EQ(buffer.frameLength(), 3u);
}

TEST(AudioDataReaderTest, EmptyAudioHasNoFrames)
{
    EXPECT_EQ(AudioDataReader::read(wavBytes(24000, 1, {})).frameLength(), 0u);
}

TEST(AudioDataReaderTest, BytesThatAreNotAudioAreRefused)
{
    const std::string text = "this is not a WAV file at all, just some text that is long enough";
    auto truncated = wavBytes(24000, 1, { 1, 2, 3 });
    // Twenty bytes keep the RIFF header and the fmt chunk's size field but none of its format
    // fields.
    truncated.resize(20);
    const std::vector<std::vector<std::uint8_t>> cases {
        {},
        std::vector<std::uint8_t>(text.begin(), text.end()),
        truncated,
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Tags each case with its index, so a failure names which input was accepted.
        SCOPED_TRACE(i);
        try {
            AudioDataReader::read(cases[i]);
            ADD_FAILURE() << "expected a PlatformError";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "AudioFile");
        }
    }
}

} // namespace audio_data_reader_tests
