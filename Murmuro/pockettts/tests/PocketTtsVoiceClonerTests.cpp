/*
 * Tests voice cloning end to end. cloneVoice takes samples or an audio file, refuses recordings
 * outside one to thirty seconds or holding non-finite values, pads to whole 1,920-sample frames,
 * runs the encoder once and keeps at most 250 frames of its conditioning output as the prompt.
 * saveVoice and loadVoice store that prompt as raw floats and check size and values on reading.
 * Encoder models are written once into a shared scratch directory. ScriptedModel instances answer
 * fixed outputs and count predictions, proving that refused inputs never reach a model. Log lines
 * captured by SystemLogRecorder are compared word for word.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/pockettts/PocketTtsVoiceCloner.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/audio/AudioFileWriter.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::PocketTtsVoiceCloner;
using Murmuro::PocketTtsVoiceData;
using Murmuro::testing::PocketTtsTestModels;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::SystemLogRecorder;
using Platform::ml::FeatureMap;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Sample i is (i mod 64) / 64: exact in float16 too.
std::vector<float> recording(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = static_cast<float>(index % 64) / 64.0f;
    }
    return samples;
}

// What the stand-in encoder keeps of `samples`: the first `width` samples of
// each 1,920-sample frame, zeros past the end, for `frames` frames.
std::vector<float> expectedPrompt(const std::vector<float>& samples, std::size_t frames, std::size_t width = 1024)
{
    std::vector<float> prompt;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // Frame f starts at sample f × 1,920. With the default width of 1,024, the last 896
        // samples of each frame do not appear in the prompt.
        for (std::size_t index = frame * 1920; index < frame * 1920 + width; ++index) {
            // Indices past the recording read as 0, matching the padding. For 24,000 samples,
            // frame 12 starts at 23,040 and reaches 24,063, so its last 64 expected values are
            // zeros.
            prompt.push_back(index < samples.size() ? samples[index] : 0.0f);
        }
    }
    return prompt;
}

class PocketTtsVoiceClonerTests : public ::testing::Test {
protected:
    using Encoder = PocketTtsTestModels::Encoder;

    // Maps each encoder kind to the bundle name it is written under and later loaded from.
    // encoder() uses this one map for both steps, so the names cannot drift apart.
    static std::map<Encoder, std::string> encoderNames()
    {
        return { { Encoder::float32, "float32.mlmodelc" }, { Encoder::float16, "float16.mlmodelc" },
            { Encoder::narrow, "narrow.mlmodelc" }, { Encoder::withoutConditioning, "without.mlmodelc" } };
    }

    // Written once for the whole suite.
    static std::shared_ptr<Platform::ml::Model> encoder(Encoder kind = Encoder::float32)
    {
        // As a function-local static, the directory and the models in it are shared by every test
        // in the process and live until it exits.
        static const ScratchDirectory models;
        // The lambda runs on the first call only and writes every kind listed in encoderNames().
        // Later calls just load.
        [[maybe_unused]] static const bool written = [] {
            for (const auto& [encoder, name] : encoderNames()) {
                PocketTtsTestModels::writeMimiEncoder(models / name, encoder);
            }
            return true;
        }();
        // A kind missing from the map would make at() throw std::out_of_range.
        return Platform::ml::Model::load(models / encoderNames().at(kind));
    }

    // Encodes the samples at the given rate as WAV bytes and writes them unchanged. The tests use
    // it for a 48 kHz tone and for an empty file.
    void writeWav(const std::filesystem::path& file, const std::vector<float>& samples, double sampleRate) const
    {
        const auto bytes = Murmuro::AudioWAV::data(samples, sampleRate);
        Murmuro::testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
    }

    // A fresh scratch directory for each test, since gtest builds a new fixture per test.
    ScratchDirectory folder;
};

TEST_F(PocketTtsVoiceClonerTests, RecordingsArePaddedToWholeFramesAndEncodedOnce)
{
    // 24,000 samples is no whole number of frames, so it is padded to 24,960 = 13 × 1,920, and the
    // log reports the padded count. 38,400 = 20 × 1,920 needs no padding.
    const struct {
        std::size_t samples;
        std::string encodingLine;
        int frames;
    } cases[] = {
        { 24000, "Encoding 24960 samples (1.0s)", 13 },
        { 38400, "Encoding 38400 samples (1.6s)", 20 },
    };
    const auto model = encoder();
    for (const auto& c : cases) {
        const auto samples = recording(c.samples);
        // Created inside the loop, so each case's log holds only its own two lines.
        SystemLogRecorder log("PocketTtsVoiceCloner");
        const auto voice = PocketTtsVoiceCloner::cloneVoice(samples, *model);
        EXPECT_EQ(voice.promptLength(), c.frames);
        EXPECT_EQ(voice.audioPrompt(), expectedPrompt(samples, static_cast<std::size_t>(c.frames)));
        const std::string frames = std::to_string(c.frames);
        // The second line gives the frames produced and the frames kept. They are equal below the
        // 250-frame cap.
        EXPECT_THAT(log.messages(), ElementsAre(c.encodingLine, "Encoded to " + frames + " frames, using " + frames));
    }
}

TEST_F(PocketTtsVoiceClonerTests, RecordingsOutsideOneToThirtySecondsAreRefusedUnencoded)
{
    // Answers an empty map for any input. It should never be asked, which the count at the end
    // confirms.
    const ScriptedModel model([](const auto&) { return FeatureMap {}; });
    // 23,999 samples is one short of a second at 24 kHz, yet the message rounds it to 1.0s.
    // 720,001 is one sample past 30 s. Exactly 24,000 and 720,000 are accepted in the neighbouring
    // tests.
    const struct {
        std::size_t samples;
        std::string message;
    } cases[] = {
        { 23999, "Processing failed: Audio too short for voice cloning: 1.0s (minimum 1.0s required)" },
        { 0, "Processing failed: Audio too short for voice cloning: 0.0s (minimum 1.0s required)" },
        { 720001, "Processing failed: Audio too long for voice cloning: 30.0s (maximum 30.0s allowed)" },
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(std::vector<float>(c.samples), model); },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)));
    }
    // All three refusals happen before any prediction.
    EXPECT_EQ(model.predictionCount(), 0);
}

TEST_F(PocketTtsVoiceClonerTests, ThirtySecondsKeepTheFirst250Frames)
{
    // 720,000 samples is exactly 30 s and 375 whole frames, so no padding is needed. Only the
    // first 250 frames are kept.
    const auto samples = recording(720000);
    SystemLogRecorder log("PocketTtsVoiceCloner");
    const auto voice = PocketTtsVoiceCloner::cloneVoice(samples, *encoder());
    EXPECT_EQ(voice.promptLength(), 250);
    EXPECT_EQ(voice.audioPrompt(), expectedPrompt(samples, 250));
    EXPECT_THAT(log.messages(), ElementsAre("Encoding 720000 samples (30.0s)", "Encoded to 375 frames, using 250"));
}

TEST_F(PocketTtsVoiceClonerTests, AHalfPrecisionEncoderGivesTheSameVoice)
{
    // 40,000 samples pads to 21 frames (40,320 samples). The comparisons below are exact, so any
    // value changed on the float16 path fails the test.
    const auto samples = recording(40000);
    const auto single = PocketTtsVoiceCloner::cloneVoice(samples, *encoder());
    const auto half = PocketTtsVoiceCloner::cloneVoice(samples, *encoder(Encoder::float16));
    EXPECT_EQ(half.promptLength(), single.promptLength());
    EXPECT_EQ(half.audioPrompt(), single.audioPrompt());
}

TEST_F(PocketTtsVoiceClonerTests, EncoderOutputsItCannotReadAreRefused)
{
    // Builds a model that answers a "conditioning" array of the given shape filled with 1. This
    // feeds the cloner shapes a written encoder would not produce.
    const auto answering = [](const Platform::ml::MultiArray::Shape& shape) {
        return std::make_shared<ScriptedModel>([shape](const auto&) {
            return FeatureMap { { "conditioning",
                Platform::ml::FeatureValue::withMultiArray(ScriptedModel::filledArray(shape, 1)) } };
        });
    };
    // The cloner expects [1, frames, width]. A missing output and a two-dimensional shape each get
    // their own message. For 24,000 samples, 13 frames of 1,024 make the expected 13,312 values,
    // and a batch of 0 yields none.
    const struct {
        const char* name;
        std::shared_ptr<const Platform::ml::Model> model;
        std::string message;
    } cases[] = {
        { "no conditioning", encoder(Encoder::withoutConditioning),
            "Processing failed: Failed to get conditioning output from encoder" },
        { "two dimensions", answering({ 13, 1024 }),
            "Processing failed: Encoder conditioning output has the shape [13, 1024], expected [1, frames, width]" },
        { "empty batch", answering({ 0, 13, 1024 }),
            "Processing failed: Conditioning extraction mismatch: got 0, expected 13312" },
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(recording(24000), *c.model); },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)))
            << c.name;
    }
}

TEST_F(PocketTtsVoiceClonerTests, ASavedVoiceLoadsBackWithItsValuesAndFrames)
{
    const auto voice = PocketTtsVoiceCloner::cloneVoice(recording(24000), *encoder());
    const auto file = folder / "cloned.bin";
    // The file already holds other bytes, so the save must replace it. filesBelow then finds
    // exactly one file, so nothing else is left beside it.
    Murmuro::testing::writeFile(file, "an older voice");
    SystemLogRecorder log("PocketTtsVoiceCloner");

    PocketTtsVoiceCloner::saveVoice(voice, file);
    const auto loaded = PocketTtsVoiceCloner::loadVoice(file);

    EXPECT_EQ(loaded.promptLength(), voice.promptLength());
    EXPECT_EQ(loaded.audioPrompt(), voice.audioPrompt());
    EXPECT_EQ(Murmuro::testing::filesBelow(folder.path()).size(), 1u);
    // 13 frames × 1,024 floats × 4 bytes = 53,248 bytes, logged as 52 KB. Only the file name
    // appears in the log, not its folder.
    EXPECT_THAT(log.messages(),
        ElementsAre("Saved voice to cloned.bin (52 KB)", "Loaded voice from cloned.bin: 13 frames (52 KB)"));
}

TEST_F(PocketTtsVoiceClonerTests, VoiceFilesMustHoldOneTo250WholeFrames)
{
    // Sizes are judged in whole 4-byte floats. 4,099 bytes hold 1,024 floats and load as one
    // frame, while 4,100 bytes hold 1,025 and are refused. 0 and 3 bytes hold no float at all. 251
    // frames passes the cap of 250, and exactly 250 loads.
    const struct {
        std::size_t bytes;
        std::string failure;
        int frames;
    } cases[] = {
        { 0, "Processing failed: Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)", 0 },
        { 3, "Processing failed: Invalid voice file size: 3 bytes (not divisible by embedding dim 1024)", 0 },
        { 4100, "Processing failed: Invalid voice file size: 4100 bytes (not divisible by embedding dim 1024)", 0 },
        { 4096 * 251, "Processing failed: Voice file too large: 251 frames (max 250)", 0 },
        { 4099, "", 1 },
        { 4096 * 250, "", 250 },
    };
    const auto file = folder / "voice.bin";
    for (const auto& c : cases) {
        // Each case overwrites the same file with zero bytes, which read as the float 0.0. Only
        // the size rules can fail here.
        Murmuro::testing::writeFile(file, std::string(c.bytes, '\0'));
        if (c.failure.empty()) {
            const auto voice = PocketTtsVoiceCloner::loadVoice(file);
            EXPECT_EQ(voice.promptLength(), c.frames) << c.bytes;
            EXPECT_EQ(voice.audioPrompt().size(), static_cast<std::size_t>(c.frames) * 1024) << c.bytes;
        } else {
            EXPECT_THAT([&] { PocketTtsVoiceCloner::loadVoice(file); }, ThrowsMessage<PocketTTSError>(StrEq(c.failure)))
                << c.bytes;
        }
    }
    // A missing file surfaces as std::filesystem::filesystem_error, not as PocketTTSError.
    EXPECT_THROW(PocketTtsVoiceCloner::loadVoice(folder / "missing.bin"), std::filesystem::filesystem_error);
}

TEST_F(PocketTtsVoiceClonerTests, AudioFilesAreReadAt24kHzAndUnreadableOnesReportWhy)
{
    // 72,000 samples at 48 kHz is 1.5 s of a sine with amplitude 0.5.
    std::vector<float> tone(72000);
    for (std::size_t index = 0; index < tone.size(); ++index) {
        tone[index] = 0.5f * static_cast<float>(std::sin(static_cast<double>(index) * 0.05));
    }
    writeWav(folder / "tone.wav", tone, 48000);
    writeWav(folder / "empty.wav", {}, 48000);
    const auto model = encoder();

    // 1.5 s at 48 kHz: 36,000 samples at 24 kHz, padded to 19 frames.
    EXPECT_EQ(PocketTtsVoiceCloner::cloneVoice(folder / "tone.wav", *model).promptLength(), 19);
    // The loader's own message, prefix and all, is wrapped after "Failed to load audio file: ".
    EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(folder / "empty.wav", *model); },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: Failed to load audio file: Processing failed: Audio file contains no samples")));
    // Only the prefix is fixed. The rest is whatever the file system or decoder reports.
    EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(folder / "missing.wav", *model); },
        ThrowsMessage<PocketTTSError>(StartsWith("Processing failed: Failed to load audio file: ")));
}

// A FLAC file whose stream information declares `seconds` of 16-bit mono at
// 48 kHz, followed by bytes no decoder can read as audio.
std::string flacHeaderWithoutAudio(std::uint64_t seconds)
{
    // The total must fit the 36-bit field: 45 s gives 2,160,000, far inside it.
    const std::uint64_t totalSamples = seconds * 48000;
    std::string bytes = "fLaC";
    // The last metadata block, STREAMINFO, of 34 bytes.
    bytes += std::string { '\x80', '\x00', '\x00', '\x22' };
    // Block sizes 4096, frame sizes unknown.
    bytes += std::string { '\x10', '\x00', '\x10', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00' };
    // 20 bits of rate, 3 of channels − 1, 5 of bits − 1, 36 of samples.
    const std::uint64_t packed
        = (std::uint64_t { 48000 } << 44) | (std::uint64_t { 0 } << 41) | (std::uint64_t { 15 } << 36) | totalSamples;
    // Writes the 64 packed bits as eight bytes, most significant first.
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((packed >> shift) & 0xFF);
    }
    // 10 + 8 + 16 bytes complete the 34-byte block declared above.
    bytes += std::string(16, '\0');
    return bytes + std::string(4096, '\0');
}

TEST_F(PocketTtsVoiceClonerTests, ARecordingPlainlyOverTheLimitIsRefusedBeforeItIsDecoded)
{
    // Decoding this file would fail; its declared length alone refuses it.
    Murmuro::testing::writeFile(folder / "long.flac", flacHeaderWithoutAudio(45));
    const ScriptedModel model([](const auto&) { return FeatureMap {}; });
    // 45 s is refused from the declared length alone, with the same message a decoded recording
    // would get.
    EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(folder / "long.flac", model); },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: Audio too long for voice cloning: 45.0s (maximum 30.0s allowed)")));
    // Within the limit it is decoded, and fails there.
    Murmuro::testing::writeFile(folder / "short.flac", flacHeaderWithoutAudio(20));
    EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(folder / "short.flac", model); },
        ThrowsMessage<PocketTTSError>(StartsWith("Processing failed: Failed to load audio file: ")));
    // Neither file reached the model.
    EXPECT_EQ(model.predictionCount(), 0);
}

TEST_F(PocketTtsVoiceClonerTests, ARecordingWithANaNOrAnInfinityIsRefusedUnencoded)
{
    const ScriptedModel model([](const auto&) { return FeatureMap {}; });
    const float infinity = std::numeric_limits<float>::infinity();
    // NaN and both infinities are each placed at index 100, and the message names that index.
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), infinity, -infinity }) {
        auto samples = recording(36000);
        samples[100] = value;
        EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(samples, model); },
            ThrowsMessage<PocketTTSError>(
                StrEq("Processing failed: Audio for voice cloning holds a value that is not finite at sample 100")))
            << value;
    }
    // A float WAV at 24 kHz reaches the cloner sample for sample.
    auto samples = recording(36000);
    samples[100] = std::numeric_limits<float>::quiet_NaN();
    // A 32-bit float mono format at 24 kHz, the rate the cloner works at.
    const auto format
        = Platform::audio::AudioFormat::make(Platform::audio::CommonFormat::pcmFormatFloat32, 24000, 1, false);
    Platform::audio::PCMBuffer buffer(*format, static_cast<std::uint32_t>(samples.size()));
    // The buffer's length is set to its full capacity so that every sample is written.
    buffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData()[0]);
    Platform::audio::AudioFileWriter(folder / "nan.wav", *format).write(buffer);
    EXPECT_THAT([&] { PocketTtsVoiceCloner::cloneVoice(folder / "nan.wav", model); },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: Audio for voice cloning holds a value that is not finite at sample 100")));
    // Neither the in-memory recording nor the file reached the model.
    EXPECT_EQ(model.predictionCount(), 0);
}

TEST_F(PocketTtsVoiceClonerTests, AVoiceFileHoldingANaNOrAnInfinityIsRefused)
{
    const auto file = folder / "voice.bin";
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() }) {
        // 2,048 floats make two frames. The bad value at 1,500 lies in the second frame, and the
        // error reports the float index, not the frame.
        std::vector<float> values(2048, 0.25f);
        values[1500] = value;
        Murmuro::testing::writeFile(
            file, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
        EXPECT_THAT([&] { PocketTtsVoiceCloner::loadVoice(file); },
            ThrowsMessage<PocketTTSError>(
                StrEq("Processing failed: Voice file holds a value that is not finite at index 1500")))
            << value;
    }
}

TEST_F(PocketTtsVoiceClonerTests, ANarrowEncodersVoiceIsKeptAsItCameButRefusedBySynthesis)
{
    // The narrow encoder gives 512-wide frames, and the cloner keeps all 13 × 512 = 6,656 values
    // as they came.
    const auto voice = PocketTtsVoiceCloner::cloneVoice(recording(24000), *encoder(Encoder::narrow));
    EXPECT_EQ(voice.promptLength(), 13);
    EXPECT_EQ(voice.audioPrompt(), expectedPrompt(recording(24000), 13, 512));

    const ScriptedModel condStep([](const auto&) { return FeatureMap {}; });
    // The prompt's size is checked against 13 × 1,024 before condStep is ever asked, as its zero
    // count shows.
    EXPECT_THAT([&] { Murmuro::PocketTtsSynthesizer::prefillKVCache(voice, {}, condStep); },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: Voice prompt of 6656 values cannot hold 13 frames of 1024 values")));
    EXPECT_EQ(condStep.predictionCount(), 0);

    PocketTtsVoiceCloner::saveVoice(voice, folder / "narrow.bin");
    // 6,656 floats is 6.5 × 1,024, not a whole number of frames, so loading the saved file is
    // refused.
    EXPECT_THROW(PocketTtsVoiceCloner::loadVoice(folder / "narrow.bin"), PocketTTSError);
}

} // namespace
