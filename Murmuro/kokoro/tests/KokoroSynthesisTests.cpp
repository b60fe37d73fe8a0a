/*
 * Drives whole synthesis through KokoroTtsManager over models from KokoroTestModels, whose audio
 * is known in advance, and compares each chunk's samples with that audio. The fixture writes both
 * variants, initialises the manager and calls synthesizeDetailed. Expected ids come from chunkIds,
 * and expected samples come from keptAudio scaled by the peak of the raw audio. The tests pin
 * variant choice, voice selection, peak normalisation, joining chunks with pauses into a 24 kHz
 * WAV, the diagnostics, and the failures reported for bad models or bad text. The last test checks
 * that the model itself refuses inputs the engine must not send.
 */
#include "KokoroSynthesisTestSupport.h"

#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/PlatformError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Murmuro::KokoroSynthesisTests {
namespace {

using namespace KokoroSynthesisTesting;
using ::testing::Contains;
using ::testing::FloatNear;
using ::testing::Pointwise;

// Largest allowed difference per sample when comparing normalised audio.
constexpr float sampleTolerance = 2e-4f;

// A manager over the stand-in models, synthesising as the tests ask.
class SynthesisTest : public SynthesisSandboxTest {
protected:
    SynthesisTest()
        : SynthesisSandboxTest("kokoro-synthesis")
    {
    }

    void initialize(const TtsModels& models) { manager.initialize(models, std::nullopt); }

    KokoroSynthesizer::SynthesisResult speak(const std::string& text, std::optional<Variant> preference = std::nullopt,
        std::optional<std::string> voice = std::nullopt, std::int64_t speakerId = 0)
    {
        // Every test runs at speed 1.0 and passes false as the last flag.
        return manager.synthesizeDetailed(text, voice, 1.0f, speakerId, preference, false);
    }

    // Catches any std::exception, not only TTSError, so model and platform failures are read as
    // text too.
    std::string failureOf(const std::string& text, std::optional<Variant> preference = std::nullopt)
    {
        try {
            speak(text, preference);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    KokoroTtsManager manager;
};

TEST_F(SynthesisTest, ShortTextRunsOnTheFiveSecondModelWithoutItsLastFourTokens)
{
    initialize(writeModels());
    const auto result = speak("Hello world.");
    // Expected ids are built from the lowercase text, since the lexicon holds only lowercase
    // words.
    const auto ids = chunkIds("hello world.", 249);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_EQ(result.chunks.size(), 1u);
    const auto& chunk = result.chunks[0];
    EXPECT_EQ(chunk.variant, Variant::fiveSecond);
    // The token count includes the two boundary ids.
    EXPECT_EQ(chunk.tokenCount, static_cast<int>(ids[0].size()));
    EXPECT_EQ(chunk.index, 0);
    EXPECT_EQ(chunk.text, "Hello world.");

    const auto kept = keptAudio(ids[0], Variant::fiveSecond, 0.25f);
    ASSERT_EQ(chunk.samples.size(), kept.size());
    // The samples are the raw audio divided by its own peak, so the loudest sample has magnitude
    // 1.
    EXPECT_THAT(chunk.samples, Pointwise(FloatNear(sampleTolerance), dividedBy(kept, peakOf(kept))));
    // The WAV bytes are produced from the chunk's samples at 24000 Hz.
    EXPECT_EQ(result.audio, AudioWAV::data(chunk.samples, 24000));

    ASSERT_TRUE(result.diagnostics);
    // Four bytes for each float sample kept.
    EXPECT_EQ(result.diagnostics->audioSampleBytes, 4 * static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(result.diagnostics->outputWavBytes, static_cast<std::int64_t>(result.audio.size()));
    // Only the variant that ran appears, mapped to the size of its package on disk.
    EXPECT_EQ(result.diagnostics->variantFootprints,
        (std::map<Variant, std::int64_t> {
            { Variant::fiveSecond, KokoroSynthesizer::directorySize(kokoroFolder / "kokoro_21_5s.mlmodelc") } }));
    EXPECT_GT(result.diagnostics->variantFootprints.at(Variant::fiveSecond), 0);
    EXPECT_GT(result.diagnostics->lexiconEntryCount, 0);
}

TEST_F(SynthesisTest, FifteenSecondModelKeepsEveryValidSample)
{
    initialize(writeModels());
    const auto result = speak("Hello world.", Variant::fifteenSecond);
    const auto ids = chunkIds("hello world.", 249);
    ASSERT_EQ(result.chunks.size(), 1u);
    EXPECT_EQ(result.chunks[0].variant, Variant::fifteenSecond);
    const auto kept = keptAudio(ids[0], Variant::fifteenSecond, 0.25f);
    // Nothing is trimmed here, unlike the four tokens cut on the 5s model.
    EXPECT_THAT(result.chunks[0].samples, Pointwise(FloatNear(sampleTolerance), dividedBy(kept, peakOf(kept))));
}

TEST_F(SynthesisTest, TheRequestedVoiceShapesEveryChunk)
{
    initialize(writeModels());
    const auto ids = chunkIds("good morning team.", 249)[0];
    struct Case {
        std::optional<std::string> voice;
        std::int64_t speakerId;
        float level;
    };
    // The cases cover named voices, including one padded with whitespace that must be trimmed, and
    // speaker ids with no voice. The most negative int64 id must still resolve to a voice, here at
    // level 0.375.
    for (const Case& c : { Case { "af_bella", 0, 0.5f }, Case { "  af_nicole\n", 0, 0.125f },
             Case { std::nullopt, 2, 0.5f }, Case { std::nullopt, 0, 0.25f },
             Case { std::nullopt, std::numeric_limits<std::int64_t>::min(), 0.375f } }) {
        SCOPED_TRACE(c.voice.value_or("speaker " + std::to_string(c.speakerId)));
        const auto result = speak("Good morning team.", Variant::fifteenSecond, c.voice, c.speakerId);
        const auto kept = keptAudio(ids, Variant::fifteenSecond, c.level);
        EXPECT_THAT(result.chunks.at(0).samples, Pointwise(FloatNear(sampleTolerance), dividedBy(kept, peakOf(kept))));
    }
}

TEST_F(SynthesisTest, ChunksComeBackInTextOrderOnTheModelTheyFit)
{
    // Capacities of 20 and 40 force this text into at least three chunks.
    initialize(writeModels(20, 40));
    const std::string text
        = "Hello world. We ship today. The report is ready, please review it before noon. Good morning team.";
    const auto ids = chunkIds(text, 40);
    ASSERT_GE(ids.size(), 3u);
    const auto result = speak(text);
    ASSERT_EQ(result.chunks.size(), ids.size());

    std::vector<std::vector<float>> raw;
    float peak = 0;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        // At these capacities a chunk stays on 5s up to and including 20 ids.
        const Variant variant = ids[index].size() <= 20 ? Variant::fiveSecond : Variant::fifteenSecond;
        EXPECT_EQ(result.chunks[index].variant, variant) << index;
        EXPECT_EQ(result.chunks[index].index, static_cast<int>(index));
        raw.push_back(keptAudio(ids[index], variant, 0.25f));
        // A single peak is taken across all chunks, so normalisation covers the whole result
        // rather than each chunk.
        peak = std::max(peak, peakOf(raw.back()));
    }
    std::int64_t joinedCount = 0;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_THAT(result.chunks[index].samples, Pointwise(FloatNear(sampleTolerance), dividedBy(raw[index], peak)));
        joinedCount += static_cast<std::int64_t>(raw[index].size());
        if (index > 0) {
            const int pause = result.chunks[index - 1].pauseAfterMs;
            // A pause adds pause × 24 samples (24 per millisecond at 24 kHz). Without a pause, the
            // join is expected to shorten the total by 192 samples.
            joinedCount += pause > 0 ? pause * 24 : -192;
        }
    }
    EXPECT_EQ(result.diagnostics->audioSampleBytes, 4 * joinedCount);
    // A 44-byte WAV header plus two bytes per sample in the file.
    EXPECT_EQ(result.audio.size(), 44u + 2u * static_cast<std::size_t>(joinedCount));
}

TEST_F(SynthesisTest, WithoutALengthOutputThePaddingStaysAsSilence)
{
    initialize(writeModels(124, 249, KokoroTestModels::Behaviour::speakingWithoutLength));
    const auto ids = chunkIds("hello world.", 249)[0];
    const auto result = speak("Hello world.", Variant::fifteenSecond);
    auto expected = keptAudio(ids, Variant::fifteenSecond, 0.25f);
    const float peak = peakOf(expected);
    // Without a length output nothing is trimmed. The audio is padded with zeros to 249 tokens ×
    // 600 samples, yet scaled by the peak of the unpadded audio.
    expected.resize(249 * 600, 0.0f);
    EXPECT_THAT(result.chunks.at(0).samples, Pointwise(FloatNear(sampleTolerance), dividedBy(expected, peak)));
}

TEST_F(SynthesisTest, AnUndeclaredTokenLengthFallsBackTo124)
{
    const auto package = kokoroFolder / "kokoro_21_15s.mlmodelc";
    const auto model = KokoroTestModels::load(
        package, { .behaviour = KokoroTestModels::Behaviour::speakingWithoutLength, .dynamicTokenCount = true });
    initialize(TtsModels({ { Variant::fifteenSecond, model } }));
    const auto result = speak("Hello world.", Variant::fifteenSecond);
    // With no declared token length the window falls back to 124 tokens, giving 124 × 600 samples.
    EXPECT_EQ(result.chunks.at(0).samples.size(), 124u * 600u);
}

TEST_F(SynthesisTest, ModelFailuresEndTheSynthesisAndLeaveTheManagerUsable)
{
    initialize(writeModels(124, 249, KokoroTestModels::Behaviour::failing));
    EXPECT_THAT(failureOf("Hello world. We ship today.", Variant::fifteenSecond),
        ::testing::HasSubstr("stand-in Kokoro model failure"));
    // The failure ends this synthesis but leaves the manager available.
    EXPECT_TRUE(manager.isAvailable());

    // cleanup comes before initialize so the next models replace the failing ones.
    manager.cleanup();
    initialize(writeModels(124, 249, KokoroTestModels::Behaviour::withoutAudio));
    EXPECT_EQ(failureOf("Hello world.", Variant::fifteenSecond),
        "Processing failed: Failed to extract 'audio' output. Features: [\"other\", \"unrelated\"]");

    manager.cleanup();
    initialize(writeModels());
    // After cleanup and a fresh initialise with working models, synthesis succeeds again.
    EXPECT_EQ(speak("Hello world.").chunks.size(), 1u);
}

TEST_F(SynthesisTest, ASilentModelGivesSilenceAndAWarning)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    initialize(writeModels(124, 249, KokoroTestModels::Behaviour::silent));
    const auto result = speak("Hello world.", Variant::fifteenSecond);
    const auto& samples = result.chunks.at(0).samples;
    // All samples are zero, not NaN, so a zero peak must not have been divided into them.
    EXPECT_EQ(samples, std::vector<float>(samples.size(), 0.0f));
    // Silence still keeps its length.
    EXPECT_FALSE(samples.empty());
    EXPECT_THAT(log.messages(), Contains("Prediction produced constant signal (min=max=0.0)."));
}

TEST_F(SynthesisTest, TextWithoutSpeakableWordsFails)
{
    initialize(writeModels());
    // Punctuation alone yields no words. Text inside parentheses is stripped first, which here
    // leaves nothing.
    EXPECT_EQ(failureOf(";;; --"), "Processing failed: No valid words found in text");
    EXPECT_EQ(failureOf("  (  )  "), "Processing failed: Input text is empty after stripping parentheses");
}

TEST_F(SynthesisTest, TooLongAChunkForThePreferredModelFails)
{
    // A word longer than the budget stands alone in its chunk.
    initialize(writeModels(6, 249));
    // "morning" spelled out is seven phonemes plus two boundary ids, 9 tokens, over the preferred
    // 5s capacity of 6.
    EXPECT_EQ(failureOf("Good morning team.", Variant::fiveSecond),
        "Processing failed: Chunk token count 9 exceeds 5s capacity 6");
}

TEST_F(SynthesisTest, LogsTheRequestAndTheChunks)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    initialize(writeModels());
    speak("Hello world.", Variant::fifteenSecond);
    speak("Hello world.");
    const auto messages = log.messages();
    // Both calls are logged. The preference reads "15s" when given and "automatic" when not.
    EXPECT_THAT(messages,
        ::testing::IsSupersetOf({ "Starting synthesis: 'Hello world.'", "Input length: 12 characters",
            "Variant preference requested: 15s", "Variant preference requested: automatic", "Text fits in single chunk",
            "Starting audio inference across 1 chunk(s)", "Processing chunk 1/1: 2 words",
            "Chunk 1 text: 'Hello world.'", "Chunk 1 using Kokoro 15s model", "Chunk 1 using Kokoro 5s model" }));
}

// The stand-in's refusals are what make the tests above catch bad inputs.
TEST_F(SynthesisTest, TheStandInRefusesInputsTheEngineMustNeverSend)
{
    using Platform::ml::DataType;
    using Platform::ml::FeatureValue;
    using Platform::ml::MultiArray;
    // A model declaring 4 tokens and a reference width of 2.
    const auto model = KokoroTestModels::load(kokoroFolder / "refusing.mlmodelc", { .tokenCount = 4, .styleWidth = 2 });
    // Builds the four inputs the model reads. Only phase index 3 is set, to `phase`.
    auto predict = [&](std::vector<double> ids, std::vector<double> mask, std::int64_t width, double phase) {
        MultiArray idArray({ 1, 4 }, DataType::int32);
        MultiArray maskArray({ 1, 4 }, DataType::int32);
        for (std::int64_t k = 0; k < 4; ++k) {
            idArray.setValue(k, ids[static_cast<std::size_t>(k)]);
            maskArray.setValue(k, mask[static_cast<std::size_t>(k)]);
        }
        MultiArray phases({ 1, 9 }, DataType::float32);
        phases.setValue(std::int64_t { 3 }, phase);
        const Platform::ml::DictionaryFeatureProvider input({ { "input_ids", FeatureValue::withMultiArray(idArray) },
            { "attention_mask", FeatureValue::withMultiArray(maskArray) },
            { "ref_s", FeatureValue::withMultiArray(MultiArray({ 1, width }, DataType::float32)) },
            { "random_phases", FeatureValue::withMultiArray(phases) } });
        try {
            model->prediction(input);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    // Zero ids under the mask, width 2 and zero phases are accepted.
    EXPECT_EQ(predict({ 0, 5, 0, 0 }, { 1, 1, 1, 0 }, 2, 0), "accepted");
    // Each refusal changes one input: a nonzero id where the mask is 0, a reference of width 3, or
    // a nonzero phase.
    EXPECT_THAT(predict({ 0, 5, 0, 7 }, { 1, 1, 1, 0 }, 2, 0), ::testing::HasSubstr("masked input ids must be zero"));
    EXPECT_THAT(predict({ 0, 5, 0, 0 }, { 1, 1, 1, 0 }, 3, 0), ::testing::HasSubstr("ref_s has the wrong width"));
    EXPECT_THAT(predict({ 0, 5, 0, 0 }, { 1, 1, 1, 0 }, 2, 0.5), ::testing::HasSubstr("random_phases must be zero"));
}

} // namespace
} // namespace Murmuro::KokoroSynthesisTests
