/*
 * Tests the converter that turns PCM buffers, float arrays, audio files and capture sample buffers
 * into float samples in its target format, which defaults to 16 kHz mono. Input already in the
 * target format comes back unchanged. Stereo input goes through the platform converter, while more
 * than two channels are averaged and linearly interpolated by the converter itself; with logging
 * on, each resampling path writes its own debug line. Tones are checked by length, frequency and
 * level, not sample by sample. The error tests pin the AudioConverterError kind each failure
 * raises and its fixed text.
 */
#include "Murmuro/shared/AudioConverter.h"
#include "Murmuro/shared/AudioConverterError.h"
#include "Murmuro/shared/tests/AudioTestSupport.h"
#include "Platform/PlatformError.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/audio/testing/TestSignals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using AudioTestSupport::CapturedLog;
using AudioTestSupport::floatBuffer;
using Murmuro::AudioConverter;
using Murmuro::AudioConverterError;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;
using Platform::audio::SampleBuffer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Returns the kind of the AudioConverterError the action throws. If nothing is thrown, a failure
// is recorded and conversionFailed is returned only to satisfy the return type.
template <typename Action> AudioConverterError::Kind failureKind(Action action)
{
    try {
        action();
    } catch (const AudioConverterError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no AudioConverterError";
    return AudioConverterError::Kind::conversionFailed;
}

// Allows two samples of slack in length and 3 Hz in frequency. Frequency and level are measured on
// the middle of the signal at 16 kHz, so the ends of the converted signal do not count.
void expectTone(const std::vector<float>& samples, double expectedLength, double frequency, double level)
{
    EXPECT_NEAR(static_cast<double>(samples.size()), expectedLength, 2.0);
    const auto body = AudioTestSignals::middle(samples);
    EXPECT_NEAR(AudioTestSignals::zeroCrossingFrequency(body, 16000.0), frequency, 3.0);
    EXPECT_NEAR(AudioTestSignals::toneLevel(body, frequency, 16000.0), level, 0.01);
}

// Six channels whose average at frame i is i (channel c holds i + c - 2.5).
PCMBuffer sixChannelRamp(double sampleRate, std::uint32_t frames)
{
    std::vector<std::vector<float>> channels(6, std::vector<float>(frames));
    for (std::uint32_t channel = 0; channel < 6; ++channel) {
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            // The six offsets, -2.5 through 2.5, sum to zero. Frame 4, for example, holds 1.5 to
            // 6.5, and their average is exactly 4.
            channels[channel][frame] = static_cast<float>(frame) + static_cast<float>(channel) - 2.5f;
        }
    }
    return floatBuffer(sampleRate, channels);
}

std::vector<std::byte> bytesOf(const std::vector<std::int16_t>& values)
{
    // The bytes keep the host's order, which is how the capture buffers below hold their
    // interleaved 16-bit samples.
    std::vector<std::byte> bytes(values.size() * sizeof(std::int16_t));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

SampleBuffer::StreamDescription captureDescription()
{
    // 48 kHz, two channels, 16-bit integers, interleaved; the copied buffer's format is compared
    // against this below.
    return { 48000.0, 2, CommonFormat::pcmFormatInt16, true };
}

} // namespace

TEST(AudioConverter, ABufferAlreadyInTheTargetFormatComesBackSampleForSample)
{
    const std::vector<float> samples { 0.25f, -1.5f, 3.0f, 0.0f };
    const AudioConverter converter;
    // The default target is 32-bit float, 16 kHz, one channel, non-interleaved.
    EXPECT_EQ(converter.targetFormat(), AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 1, false));
    // Values outside plus or minus one, such as -1.5 and 3.0, come back exact, so this path
    // applies no scaling or clipping.
    EXPECT_EQ(converter.resampleBuffer(floatBuffer(16000.0, { samples })), samples);
}

TEST(AudioConverter, StereoGoesThroughThePlatformConverterToMono)
{
    const CapturedLog log;
    // nullopt keeps the default target, and true turns on the debug line checked below.
    const AudioConverter converter(std::nullopt, true);
    const auto result = converter.resampleBuffer(floatBuffer(48000.0,
        { AudioTestSignals::sine(440.0, 48000.0, 48000, 0.5f), AudioTestSignals::sine(440.0, 48000.0, 48000, 0.3f) }));
    // 48000 frames at 48 kHz become about 16000 samples. A level of 0.4 is the mean of 0.5 and
    // 0.3, which shows the two channels are averaged.
    expectTone(result, 16000.0, 440.0, 0.4);
    ASSERT_EQ(log.debugLines.size(), 1u);
    // The ratio is 16000 divided by 48000, printed at full double precision.
    EXPECT_EQ(log.debugLines[0],
        "AudioConverter: Audio conversion: 48000 samples → 16000 samples, ratio: 0.3333333333333333");
}

TEST(AudioConverter, AnInterleavedTargetYieldsItsFirstChannelNotItsInterleavedSamples)
{
    const AudioConverter converter(AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 2, true));
    // With a two-channel interleaved target, only the first channel's samples are returned.
    EXPECT_THAT(converter.resampleBuffer(floatBuffer(16000.0, { { 0.1f, 0.2f, 0.3f }, { -0.1f, -0.2f, -0.3f } })),
        ElementsAre(0.1f, 0.2f, 0.3f));
}

TEST(AudioConverter, SixteenBitCaptureBuffersAreScaledToFloat)
{
    PCMBuffer capture(AudioFormat(CommonFormat::pcmFormatInt16, 16000.0, 1, false), 3);
    capture.setFrameLength(3);
    // 16-bit values are divided by 32768: 16384 gives 0.5, -32768 gives -1.0, and 8192 gives 0.25.
    capture.int16ChannelData()[0][0] = 16384;
    capture.int16ChannelData()[0][1] = -32768;
    capture.int16ChannelData()[0][2] = 8192;
    EXPECT_THAT(AudioConverter().resampleBuffer(capture), ElementsAre(0.5f, -1.0f, 0.25f));
}

TEST(AudioConverter, MoreThanTwoChannelsAreAveragedAndLinearlyInterpolated)
{
    const CapturedLog log;
    const AudioConverter converter(std::nullopt, true);
    const auto result = converter.resampleBuffer(sixChannelRamp(48000.0, 48000));
    ASSERT_EQ(result.size(), 16000u);
    // The average at frame i is i; every third frame is kept.
    for (const std::size_t index : { 0u, 1u, 7919u, 15999u }) {
        // Going from 48 kHz to 16 kHz steps three source frames per output sample. Output 7919
        // therefore lands on frame 23757, whose average is 23757.
        EXPECT_FLOAT_EQ(result[index], static_cast<float>(3 * index)) << index;
    }
    EXPECT_THAT(
        log.debugLines, ElementsAre("AudioConverter: Manual resampling: 6 channels → mono, 48000.0Hz → 16000.0Hz"));
}

TEST(AudioConverter, ManualResamplingLengthAndLastFrame)
{
    const AudioConverter converter;
    // 48000 × 16000 / 44100 is about 17414.97, and the length is rounded down to 17414.
    EXPECT_EQ(converter.resampleBuffer(sixChannelRamp(44100.0, 48000)).size(), 17414u);

    // Upsampling 4 frames at 8 kHz gives 8 samples; positions past the last
    // frame repeat it.
    const AudioConverter upsampler(AudioFormat(CommonFormat::pcmFormatFloat32, 16000.0, 1, false));
    // Doubling the rate puts output k at source position k/2. Output 7 sits at 3.5, past the last
    // frame, so it repeats frame 3's value of 3.0.
    EXPECT_THAT(upsampler.resampleBuffer(sixChannelRamp(8000.0, 4)),
        ElementsAre(0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f));
}

TEST(AudioConverter, MoreThanTwoChannelsAtTheTargetRateAreOnlyAveragedAndNothingIsLogged)
{
    const CapturedLog log;
    const AudioConverter converter(std::nullopt, true);
    // At the target rate no resampling happens: the frames average to 0, 1 and 2, and the
    // manual-resampling debug line is not written.
    EXPECT_THAT(converter.resampleBuffer(sixChannelRamp(16000.0, 3)), ElementsAre(0.0f, 1.0f, 2.0f));
    EXPECT_TRUE(log.debugLines.empty());
}

TEST(AudioConverter, ManualResamplingNeedsFloatSamples)
{
    PCMBuffer buffer(AudioFormat(CommonFormat::pcmFormatInt16, 48000.0, 4, false), 10);
    // The buffer is four-channel 16-bit, and the averaging path accepts only float samples, so it
    // fails with failedToCreateBuffer.
    EXPECT_EQ(
        failureKind([&] { AudioConverter().resampleBuffer(buffer); }), AudioConverterError::Kind::failedToCreateBuffer);
}

TEST(AudioConverter, ResamplesFloatArraysFromAnotherRate)
{
    const AudioConverter converter;
    // An empty array comes back empty whatever the rate, and an array already at the target rate
    // comes back unchanged.
    EXPECT_TRUE(converter.resample({}, 44100.0).empty());
    const std::vector<float> atTarget { 0.1f, 0.2f };
    EXPECT_EQ(converter.resample(atTarget, 16000.0), atTarget);
    expectTone(converter.resample(AudioTestSignals::sine(1000.0, 44100.0, 44100), 44100.0), 16000.0, 1000.0, 0.5);
    // A source rate of zero or below cannot describe a format, so both fail with
    // failedToCreateSourceFormat.
    for (const double rate : { 0.0, -8000.0 }) {
        EXPECT_EQ(failureKind([&] { converter.resample(atTarget, rate); }),
            AudioConverterError::Kind::failedToCreateSourceFormat);
    }
}

TEST(AudioConverter, ReadsWholeFiles)
{
    const ScratchDirectory folder;
    // 88200 frames at 44.1 kHz is two seconds, which is 32000 samples at 16 kHz.
    AudioTestSupport::writeWav(folder / "stereo.wav", 44100.0,
        { AudioTestSignals::sine(440.0, 44100.0, 88200, 0.5f), AudioTestSignals::sine(440.0, 44100.0, 88200, 0.5f) });
    const std::vector<float> exact { 0.5f, -0.25f, 0.125f };
    AudioTestSupport::writeWav(folder / "target.wav", 16000.0, { exact });

    const AudioConverter converter;
    expectTone(converter.resampleAudioFile(folder / "stereo.wav"), 32000.0, 440.0, 0.5);
    // The string overload behaves like the path overload, and a file already at the target format
    // comes back sample for sample.
    EXPECT_EQ(converter.resampleAudioFile((folder / "target.wav").string()), exact);
}

// A header may claim any rate; converting a 1 Hz claim to 16 kHz would need
// gigabytes. Such files fail with the converter's own error, at once.
TEST(AudioConverter, FilesClaimingAnAbsurdRateAreRefusedBeforeConverting)
{
    const ScratchDirectory folder;
    // Each of these rates fails with failedToCreateConverter before any conversion. The 8 kHz file
    // afterwards is accepted, and its 800 frames double to 1600.
    for (const double rate : { 1.0, 999.0, 1'000'000.0 }) {
        SCOPED_TRACE(rate);
        AudioTestSupport::writeWav(folder / "absurd.wav", rate, { std::vector<float>(50'000, 0.25f) });
        EXPECT_EQ(failureKind([&] { AudioConverter().resampleAudioFile(folder / "absurd.wav"); }),
            AudioConverterError::Kind::failedToCreateConverter);
    }
    AudioTestSupport::writeWav(folder / "low.wav", 8000.0, { std::vector<float>(800, 0.25f) });
    EXPECT_EQ(AudioConverter().resampleAudioFile(folder / "low.wav").size(), 1600u);
}

TEST(AudioConverter, FileReaderErrorsPassThroughUnchanged)
{
    const ScratchDirectory folder;
    const auto missing = folder / "missing.wav";
    // A missing file raises the reader's PlatformError, with domain "AudioFile" and the path in
    // its message, instead of an AudioConverterError.
    try {
        AudioConverter().resampleAudioFile(missing.string());
        ADD_FAILURE() << "no error";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), "AudioFile");
        EXPECT_THAT(error.what(), HasSubstr(missing.string()));
    }
}

TEST(AudioConverter, ConvertsCaptureSampleBuffers)
{
    // 48 kHz stereo 16-bit interleaved, a 440 Hz tone on both channels.
    const auto tone = AudioTestSignals::sine(440.0, 48000.0, 9600, 0.5f);
    std::vector<std::int16_t> interleaved;
    for (const float sample : tone) {
        // Scaling by 32767 keeps the 0.5-amplitude tone well inside the 16-bit range. Both
        // channels get the same sample.
        interleaved.push_back(static_cast<std::int16_t>(sample * 32767.0f));
        interleaved.push_back(static_cast<std::int16_t>(sample * 32767.0f));
    }
    const SampleBuffer sampleBuffer(captureDescription(), bytesOf(interleaved), 9600);
    const AudioConverter converter;

    // The extracted buffer keeps the capture's own format, 48 kHz stereo interleaved 16-bit, and
    // its bytes match the input exactly.
    const PCMBuffer copy = converter.extractAVAudioPCMBuffer(sampleBuffer);
    EXPECT_EQ(copy.format(), AudioFormat(CommonFormat::pcmFormatInt16, 48000.0, 2, true));
    EXPECT_EQ(copy.frameLength(), 9600u);
    EXPECT_EQ(std::memcmp(copy.int16ChannelData()[0], interleaved.data(), interleaved.size() * 2), 0);

    // 9600 frames at 48 kHz give about 3200 samples at 16 kHz.
    expectTone(converter.resampleSampleBuffer(sampleBuffer), 3200.0, 440.0, 0.5);
}

TEST(AudioConverter, SampleBufferFailures)
{
    const AudioConverter converter;
    // Three bad inputs follow: one with no format description, one with zero channels, and one
    // whose three 16-bit values claim two stereo frames, which would need four.
    const SampleBuffer noFormat(std::nullopt, bytesOf({ 1, 2 }), 1);
    const SampleBuffer noChannels({ { 48000.0, 0, CommonFormat::pcmFormatInt16, true } }, bytesOf({ 1, 2 }), 1);
    const SampleBuffer shortData(captureDescription(), bytesOf({ 1, 2, 3 }), 2);
    EXPECT_EQ(failureKind([&] { converter.resampleSampleBuffer(noFormat); }),
        AudioConverterError::Kind::sampleBufferFormatMissing);
    EXPECT_EQ(failureKind([&] { converter.extractAVAudioPCMBuffer(noChannels); }),
        AudioConverterError::Kind::failedToCreateSourceFormat);
    try {
        converter.resampleSampleBuffer(shortData);
        ADD_FAILURE() << "no error";
    } catch (const AudioConverterError& error) {
        EXPECT_EQ(error.kind(), AudioConverterError::Kind::sampleBufferCopyFailed);
        // The copy failure carries the sample buffer's own status code, here errorArrayTooSmall.
        EXPECT_EQ(error.status(), SampleBuffer::errorArrayTooSmall);
    }
    // An empty sample buffer copies nothing and converts to nothing.
    const SampleBuffer empty(captureDescription(), {}, 0);
    EXPECT_TRUE(converter.resampleSampleBuffer(empty).empty());
}

TEST(AudioConverterError, DescriptionsAreTheFixedTexts)
{
    // what() and errorDescription() return the same fixed text. conversionFailed appends the
    // underlying error's message, or "Unknown error" when there is none, and
    // sampleBufferCopyFailed puts the status number in parentheses.
    const struct {
        AudioConverterError error;
        const char* text;
    } cases[] = {
        { AudioConverterError::conversionFailed(std::nullopt), "Audio conversion failed: Unknown error" },
        { AudioConverterError::conversionFailed(Platform::PlatformError("FormatConverter", 3, "Resampling failed: x")),
            "Audio conversion failed: Resampling failed: x" },
        { AudioConverterError::sampleBufferCopyFailed(-12737),
            "Failed to copy samples from CMSampleBuffer (status: -12737)" },
        { AudioConverterError::failedToCreateConverter(), "Failed to create audio converter" },
        { AudioConverterError::failedToCreateBuffer(), "Failed to create conversion buffer" },
        { AudioConverterError::sampleBufferFormatMissing(),
            "Sample buffer is missing a valid audio format description." },
        { AudioConverterError::failedToCreateSourceFormat(),
            "Failed to create a source audio format description for CMSampleBuffer." },
    };
    for (const auto& entry : cases) {
        EXPECT_STREQ(entry.error.what(), entry.text);
        EXPECT_EQ(entry.error.errorDescription(), entry.text);
    }
}
