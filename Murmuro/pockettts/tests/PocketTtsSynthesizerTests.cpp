/*
 * Tests for the PocketTTS synthesizer, run against scripted models registered in a model store
 * that sits under a loopback model hub. They check frame budgets, end-of-speech tails, chunk
 * joining, seeding, de-essing and WAV output, cancellation, token clamping, KV cache limits and
 * streaming. Each test builds PocketTtsScriptedModels from Options (an end-of-speech script, a
 * prefill position, a per-frame hook, a failing frame) and hands them to bind. The Binding that
 * bind returns is what lets the static Synthesizer calls find the store. Log output is captured
 * with SystemLogRecorder and compared message by message.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/PocketTtsScriptedModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/PlatformError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::PocketTtsModelStore;
using Murmuro::testing::PocketTtsScriptedModels;
using Murmuro::testing::SystemLogRecorder;
using Synthesizer = Murmuro::PocketTtsSynthesizer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Every entry point throws this text when no Binding is live; it is matched with StrEq, so it must
// agree to the character.
const std::string noContext = "Processing failed: PocketTtsSynthesizer requires a model store context.";
// Ten words; about 60 tokens with one token per character, so two chunks.
const std::string twoSentences = "One two three four five six seven eight. Nine ten eleven twelve thirteen fourteen.";

// End of speech only at `eosStep` of chunk `eosChunk` (any chunk when -1).
PocketTtsScriptedModels::EosScript eosAt(int eosStep, int eosChunk = -1)
{
    // Steps count from 0, so an eosStep of -1 matches none. The 0.0 logit counts as end of speech
    // and -9.0 never does; the threshold case in the budget test shows that -4.0 itself does not
    // count.
    return [=](int chunk, int step) { return (eosChunk < 0 || chunk == eosChunk) && step == eosStep ? 0.0f : -9.0f; };
}

// The model hub is a loopback server, so a voice that is not on disk is
// never fetched from anywhere else.
using Options = PocketTtsScriptedModels::Options;

// Only the end-of-speech script is set; every other option keeps its default.
Options withEos(PocketTtsScriptedModels::EosScript eos)
{
    Options options;
    options.eosLogit = std::move(eos);
    return options;
}

// Sets the cache position that the scripted prefill reports; the cache test uses 500 and 512 to
// leave 12 positions and then none.
Options withPrefillPosition(float position)
{
    Options options;
    options.prefillPosition = position;
    return options;
}

// The constructor writes the scripted repository into the sandbox, so it is on disk before any
// test binds models to it.
class PocketTtsSynthesizerTests : public Murmuro::testing::ModelHubTest {
protected:
    PocketTtsSynthesizerTests()
        : ModelHubTest("pockettts-synthesis")
    {
        Murmuro::testing::writePocketTtsScriptedRepository(repository);
    }

    // A store holding `models`, bound on this thread while the result lives.
    std::unique_ptr<Synthesizer::Context::Binding> bind(
        const PocketTtsScriptedModels& models, bool withFlowDecoder = true)
    {
        // Builds a preloaded bundle for the sandbox repository that shares the one constants
        // bundle.
        auto preloaded = models.preloaded(repository, constants());
        // Dropping the flow decoder makes synthesis fail at model lookup; the flow-decoder test
        // relies on this.
        if (!withFlowDecoder) {
            preloaded.flowDecoder = nullptr;
        }
        // Registration must come before the Binding is made, or the synthesizer finds no models in
        // the store.
        store->registerPreloaded(std::move(preloaded));
        return std::make_unique<Synthesizer::Context::Binding>(Synthesizer::Context { store });
    }

    // A function-local static, so the constants are built once and shared by every test and every
    // bind.
    static const Murmuro::PocketTtsConstantsBundle& constants()
    {
        static const auto bundle = Murmuro::testing::pocketTtsTestConstants();
        return bundle;
    }

    // Every batch call goes through here with voice "alba", 0.7f and, unless given, seed 7 and no
    // de-essing.
    static Synthesizer::SynthesisResult synthesize(
        const std::string& text, std::optional<std::uint64_t> seed = 7, bool deEss = false)
    {
        return Synthesizer::synthesize(text, "alba", 0.7f, seed, deEss);
    }

    const std::filesystem::path repository = sandbox_ / "pocket-tts";
    // A fresh store for each test; the set-up failure test swaps in another one partway through.
    std::shared_ptr<PocketTtsModelStore> store = std::make_shared<PocketTtsModelStore>();
};

// Covers all four entry points, batch and streaming, each by voice name and by voice data. The log
// stays empty, so each one fails before it logs anything.
TEST_F(PocketTtsSynthesizerTests, WithoutABoundStoreEveryEntryFailsAndLogsNothing)
{
    SystemLogRecorder log("PocketTtsSynthesizer");
    const Murmuro::PocketTtsVoiceData voice(std::vector<float>(1024), 1);
    EXPECT_THAT([] { synthesize("Hello."); }, ThrowsMessage<PocketTTSError>(StrEq(noContext)));
    EXPECT_THAT([&] { Synthesizer::synthesize("Hello.", voice, 0.7f, 1, false); },
        ThrowsMessage<PocketTTSError>(StrEq(noContext)));
    EXPECT_THAT([] { Synthesizer::synthesizeStreaming("Hello.", "alba", 0.7f, 1); },
        ThrowsMessage<PocketTTSError>(StrEq(noContext)));
    EXPECT_THAT([&] { Synthesizer::synthesizeStreaming("Hello.", voice, 0.7f, 1); },
        ThrowsMessage<PocketTTSError>(StrEq(noContext)));
    EXPECT_THAT(log.messages(), IsEmpty());
}

// The two log lines show that synthesis and chunking ran before the lookup failed, and a
// predictionCount of 0 shows that no model ran.
TEST_F(PocketTtsSynthesizerTests, AStoreWithoutTheFlowDecoderFailsAfterChunkingBeforeAnyPrediction)
{
    PocketTtsScriptedModels models;
    const auto binding = bind(models, false);
    SystemLogRecorder log("PocketTtsSynthesizer");
    EXPECT_THAT([] { synthesize("Hello there."); },
        ThrowsMessage<PocketTTSError>(StrEq("Model PocketTTS flow_decoder model not loaded not found")));
    EXPECT_THAT(log.messages(), ElementsAre("PocketTTS synthesizing: 'Hello there.'", "Split into 1 chunk(s)"));
    EXPECT_EQ(models.predictionCount(), 0);
}

// Budgets follow estimateMaxFrames: 62 frames for three words and 150 for ten. In the first case,
// steps 0 to 9 give 10 frames and end of speech at step 10 keeps 5 more (steps 10 to 14), so 15
// frames. Step 15 still runs flowlm_step but yields no frame, so 16 steps. The six-word case keeps
// 3 frames: steps 40 to 42 give 43 frames and 44 steps. When end of speech falls on step 61 the
// budget ends the chunk first, so the step is reported with no extra step. NaN never counts as end
// of speech.
TEST_F(PocketTtsSynthesizerTests, AChunkStopsAtItsBudgetOrAfterTheTailThatFollowsEndOfSpeech)
{
    const struct {
        const char* name;
        std::string text;
        PocketTtsScriptedModels::EosScript eos;
        int frames;
        std::optional<int> eosStep;
        int flowLMSteps;
    } cases[] = {
        // A short text keeps 3 + 2 frames from end of speech on; the step
        // after them still runs flowlm_step.
        { "three words", "Hi you there", eosAt(10), 15, 10, 16 },
        { "three words, no end of speech", "Hi you there", eosAt(-1), 62, std::nullopt, 62 },
        { "ten words, no end of speech", "One two three four five six seven eight nine ten", eosAt(-1), 150,
            std::nullopt, 150 },
        { "a logit of exactly the threshold", "One two three four five six seven eight nine ten",
            [](int, int) { return -4.0f; }, 150, std::nullopt, 150 },
        { "NaN logits", "Hi you there", [](int, int) { return std::nanf(""); }, 62, std::nullopt, 62 },
        { "a long text keeps 1 + 2 frames", "One two three four five six", eosAt(40), 43, 40, 44 },
        { "end of speech in the last step of the budget", "Hi you there", eosAt(61), 62, 61, 62 },
    };
    for (const auto& c : cases) {
        PocketTtsScriptedModels models(withEos(c.eos));
        const auto binding = bind(models);
        const auto result = synthesize(c.text);
        EXPECT_EQ(result.frameCount, c.frames) << c.name;
        // Each frame is 1920 samples, and each frame takes 8 flow-decoder predictions.
        EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(c.frames) * 1920) << c.name;
        EXPECT_EQ(result.eosStep, c.eosStep) << c.name;
        EXPECT_EQ(models.flowLMSteps(), c.flowLMSteps) << c.name;
        EXPECT_EQ(models.flowDecoder->predictionCount(), c.frames * 8) << c.name;
    }
}

// Chunk 1 has eight words and keeps 1 + 2 frames, so steps 0 to 2 give 3 frames. Chunk 2 ends at
// step 40 and gives 43 frames. The total is 46 frames of 1920 samples: 88,320 samples at 24 kHz,
// or 3.68 s. The reported eosStep is the last chunk's.
TEST_F(PocketTtsSynthesizerTests, ChunksAreJoinedEndToEndAndTheLastChunkGivesTheEndOfSpeechStep)
{
    // Chunk 1 ends 3 frames after step 0, chunk 2 after step 40.
    PocketTtsScriptedModels models(
        withEos([](int chunk, int step) { return step == (chunk == 0 ? 0 : 40) ? 1.0f : -5.0f; }));
    const auto binding = bind(models);
    SystemLogRecorder log("PocketTtsSynthesizer");

    const auto result = synthesize(twoSentences);

    EXPECT_EQ(result.frameCount, 3 + 43);
    EXPECT_EQ(result.eosStep, 40);
    // Without de-essing, the result is the scripted frames joined in order, with no
    // post-processing.
    EXPECT_EQ(result.samples, models.samples());
    const auto messages = log.messages();
    EXPECT_THAT(messages, Contains("Split into 2 chunk(s)"));
    EXPECT_THAT(messages, Contains("Chunk 1/2: 'One two three four five six seven eight.'"));
    EXPECT_THAT(messages, Contains("Chunk 1 EOS at step 0"));
    EXPECT_THAT(messages, Contains("Chunk 2 EOS at step 40"));
    EXPECT_THAT(messages, Contains("Chunk 2 step 40..."));
    EXPECT_THAT(messages, Contains("KV cache prefilled to position 42"));
    // The log names chunks from 1 while the models count them from 0; only the timing digits may
    // vary.
    EXPECT_THAT(messages, Contains(::testing::MatchesRegex("Chunk 1 prefill: [0-9]+\\.[0-9][0-9]s \\(41 tokens\\)")));
    EXPECT_THAT(messages, Contains(::testing::MatchesRegex("Generated 46 frames in [0-9]+\\.[0-9][0-9]s")));
    EXPECT_EQ(messages.back(), "Audio duration: 3.68s");
}

// With eosAt(2), the eight-word chunk 1 keeps steps 0 to 4, so it has 5 frames. Frame 5 is
// therefore the first frame of chunk 2, and the comparison sets the first frames of the two chunks
// side by side.
TEST_F(PocketTtsSynthesizerTests, ASeedReproducesTheNoiseAndAnotherSeedChangesIt)
{
    PocketTtsScriptedModels models(withEos(eosAt(2)));
    const auto binding = bind(models);
    const auto first = synthesize(twoSentences, 99);
    const auto second = synthesize(twoSentences, 99);
    const auto other = synthesize(twoSentences, 100);
    EXPECT_EQ(first.samples, second.samples);
    EXPECT_NE(first.samples, other.samples);
    // The generator and the Mimi state run on across chunks: no frame repeats.
    EXPECT_NE(std::vector<float>(first.samples.begin(), first.samples.begin() + 1920),
        std::vector<float>(first.samples.begin() + 5 * 1920, first.samples.begin() + 6 * 1920));
}

TEST_F(PocketTtsSynthesizerTests, DeEssingFiltersTheFramesAndTheWavIsThemScaledToFullScale)
{
    // Expected audio is the scripted samples post-processed at 24 kHz with a -3 dB shelf, the same
    // as the synthesizer applies with de-essing on.
    PocketTtsScriptedModels models(withEos(eosAt(3)));
    const auto binding = bind(models);
    const auto result = synthesize("Hi you there", 5, true);
    std::vector<float> expected = models.samples();
    Murmuro::AudioPostProcessor::applyTtsPostProcessing(expected, 24000, -3.0f, false);
    EXPECT_EQ(result.samples, expected);
    // The filters at 24 kHz, bit for bit.
    using Murmuro::AudioPostProcessor;
    // Exact float equality pins the coefficients to the bit, not to a tolerance.
    EXPECT_EQ(AudioPostProcessor::rumbleCoefficient(24000, 80), 0.9794857f);
    EXPECT_EQ(AudioPostProcessor::shelfCoefficients(24000, 6000, -3.0f),
        (AudioPostProcessor::ShelfCoefficients { 0.84139514f, 0.085031606f, 0.14581876f, -0.10106043f, 0.17330593f }));

    // A 44-byte header at 24,000 Hz, then the samples over their peak.
    const auto& wav = result.audio;
    // Sixteen-bit samples, so 2 bytes each after the 44-byte header.
    ASSERT_EQ(wav.size(), 44 + result.samples.size() * 2);
    std::uint32_t rate = 0;
    // In the WAV header layout the sample rate is the 32-bit field at byte 24.
    std::memcpy(&rate, wav.data() + 24, 4);
    EXPECT_EQ(rate, 24000u);
    float peak = 0;
    for (const float sample : result.samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    ASSERT_GT(peak, 0.0f);
    for (std::size_t index = 0; index < result.samples.size(); ++index) {
        std::int16_t value = 0;
        std::memcpy(&value, wav.data() + 44 + index * 2, 2);
        // Each stored sample is sample / peak times 32767; the tolerance allows one step of
        // rounding.
        ASSERT_NEAR(value / 32767.0, result.samples[index] / peak, 1.0 / 32767.0 + 1e-6) << index;
    }
}

// Budgets follow the word counts: 125 frames for eight words and 100 for six. Frame 124 is chunk
// 1's last frame. Frame 127 is chunk 2's third frame (125, 126, 127), so 128 steps run. In each
// case the frame whose hook cancels still finishes its step, so steps equal that frame plus one.
// Chunk 2's conditioning calls appear only once chunk 1 is over.
TEST_F(PocketTtsSynthesizerTests, ACancelledCallFailsAfterTheStepUnderWayAndReturnsNoPartialAudio)
{
    // End of speech never comes: chunk 1 (eight words) has a budget of 125
    // frames, chunk 2 (six words) one of 100.
    const struct {
        const char* name;
        // Counted over both chunks; none cancels before the call.
        std::optional<int> cancelDuringFrame;
        int flowLMSteps;
        int condStepCalls;
    } cases[] = {
        { "before the call", std::nullopt, 0, 0 },
        { "during the first chunk", 2, 3, 1 + 41 },
        { "on the first chunk's last frame", 124, 125, 1 + 41 },
        { "during the last chunk", 127, 128, 1 + 41 + 1 + 42 },
    };
    for (const auto& c : cases) {
        Platform::CancellationSource caller;
        Options cancelling;
        cancelling.beforeFrame = [&](int frame) {
            // Comparing an int with an empty optional is never true, so the first case's hook
            // never cancels.
            if (frame == c.cancelDuringFrame) {
                caller.cancel();
            }
        };
        // With no frame to cancel on, the source is cancelled up front, and the call fails before
        // any step or conditioning.
        if (!c.cancelDuringFrame) {
            caller.cancel();
        }
        PocketTtsScriptedModels models(cancelling);
        const auto binding = bind(models);
        EXPECT_THROW(
            Synthesizer::synthesize(twoSentences, "alba", 0.7f, 1, false, caller.token()), Platform::CancellationError)
            << c.name;
        EXPECT_EQ(models.flowLMSteps(), c.flowLMSteps) << c.name;
        // Every step that ran produced a frame, even though the call throws and returns none of
        // them.
        EXPECT_EQ(models.frames().size(), static_cast<std::size_t>(c.flowLMSteps)) << c.name;
        EXPECT_EQ(models.condStep->predictionCount(), c.condStepCalls) << c.name;
    }
}

TEST_F(PocketTtsSynthesizerTests, EmbeddingHoldsOutOfRangeTokenIdsToTheTableWithAWarning)
{
    SystemLogRecorder log("PocketTtsSynthesizer");
    // The scripted table has 4001 rows, and row i holds i + 0.25 in all 1024 columns. So -1 clamps
    // to row 0 and 4001 clamps to row 4000. Id 4000 is in range and is not logged.
    const auto embeddings = Synthesizer::embedTokens({ -1, 4001, 7, 4000 }, constants());
    ASSERT_EQ(embeddings.size(), 4u);
    const float rows[] = { 0.25f, 4000.25f, 7.25f, 4000.25f };
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(embeddings[index], std::vector<float>(1024, rows[index])) << index;
    }
    // Out-of-range ids are logged at the error level, once per bad id, in input order.
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { Murmuro::AppLogger::SystemLogType::error,
                        "Token ID -1 out of range [0, 4001), clamping" },
            SystemLogRecorder::Line {
                Murmuro::AppLogger::SystemLogType::error, "Token ID 4001 out of range [0, 4001), clamping" }));
}

TEST_F(PocketTtsSynthesizerTests, TheBudgetCountsWordsBetweenSpacesOnly)
{
    const struct {
        std::string text;
        int frames;
    } cases[] = { { "", 25 }, { "one", 37 }, { "  one   two  ", 50 }, { "Hi you there", 62 }, { "one\ttwo\nthree", 37 },
        { "one two three four five six seven eight nine ten", 150 } };
    for (const auto& c : cases) {
        EXPECT_EQ(Synthesizer::estimateMaxFrames(c.text), c.frames) << c.text;
    }
}

TEST_F(PocketTtsSynthesizerTests, AChunkStopsAtTheLastCachePositionAndAFullCacheFails)
{
    {
        // A prefill at 500 of 512 leaves 12 positions, so the ten-word budget of 150 is cut to 12
        // frames with an error log.
        PocketTtsScriptedModels models(withPrefillPosition(500.0f));
        const auto binding = bind(models);
        SystemLogRecorder log("PocketTtsSynthesizer");
        const auto result = synthesize("One two three four five six seven eight nine ten");
        EXPECT_EQ(result.frameCount, 12);
        EXPECT_THAT(log.lines(),
            Contains(SystemLogRecorder::Line { Murmuro::AppLogger::SystemLogType::error,
                "Chunk 1 budget of 150 frames exceeds the KV cache's room of 12 positions; generating at most 12 "
                "frames" }));
    }
    // At 512 the cache is full after prefill, and the call throws before any flow-LM step runs.
    PocketTtsScriptedModels models(withPrefillPosition(512.0f));
    const auto binding = bind(models);
    EXPECT_THAT([] { synthesize("Hello there."); },
        ThrowsMessage<PocketTTSError>(
            StrEq("Processing failed: KV cache is full after the prefill of chunk 1: position 512 of 512")));
    EXPECT_EQ(models.flowLMSteps(), 0);
}

// Streaming.

std::vector<Synthesizer::AudioFrame> readAll(const Murmuro::PocketTtsAudioStream& stream)
{
    std::vector<Synthesizer::AudioFrame> frames;
    // Reads until next() returns nullopt; an error from next() leaves this function and fails the
    // calling test.
    while (auto frame = stream.next()) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

TEST_F(PocketTtsSynthesizerTests, StreamingYieldsTheBatchFramesChunkByChunk)
{
    // Chunks are counted over both calls: even ones end at step 1, odd ones
    // at step 4, each with a tail of 3 frames.
    PocketTtsScriptedModels models(
        withEos([](int chunk, int step) { return step == (chunk % 2 == 0 ? 1 : 4) ? 1.0f : -5.0f; }));
    const auto binding = bind(models);
    const auto batch = synthesize(twoSentences, 3);

    SystemLogRecorder log("PocketTtsSynthesizer");
    const auto frames = readAll(Synthesizer::synthesizeStreaming(twoSentences, "alba", 0.7f, 3));

    ASSERT_EQ(frames.size(), 4u + 7u);
    std::vector<float> samples;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const bool first = index < 4;
        EXPECT_EQ(frames[index].chunkIndex, first ? 0 : 1);
        EXPECT_EQ(frames[index].chunkCount, 2);
        // frameIndex restarts at 0 in each chunk, while chunkIndex counts from 0.
        EXPECT_EQ(frames[index].frameIndex, static_cast<int>(first ? index : index - 4));
        EXPECT_EQ(frames[index].samples.size(), 1920u);
        samples.insert(samples.end(), frames[index].samples.begin(), frames[index].samples.end());
    }
    EXPECT_EQ(samples, batch.samples);
    const auto messages = log.messages();
    EXPECT_THAT(messages, Contains("Streaming 2 chunk(s)"));
    EXPECT_THAT(messages, Contains("Stream chunk 2/2: 'Nine ten eleven twelve thirteen fourteen.'"));
    EXPECT_THAT(messages, Contains("Stream chunk 2 EOS at step 4"));
}

TEST_F(PocketTtsSynthesizerTests, AStreamedChunkWithoutEndOfSpeechMakesItsWholeBudget)
{
    // Default options never signal end of speech, so all 62 frames of the three-word budget stream
    // out as one chunk.
    PocketTtsScriptedModels models;
    const auto binding = bind(models);
    const auto frames = readAll(Synthesizer::synthesizeStreaming("Hi you there", "alba", 0.7f, 3));
    ASSERT_EQ(frames.size(), 62u);
    EXPECT_EQ(frames.front().chunkCount, 1);
    EXPECT_EQ(frames.back().frameIndex, 61);
}

TEST_F(PocketTtsSynthesizerTests, StreamingSetUpFailuresComeFromTheEntryPoint)
{
    PocketTtsScriptedModels models;
    {
        const auto binding = bind(models);
        // The voice is missing, and nothing may be fetched.
        EXPECT_THROW(Synthesizer::synthesizeStreaming("Hello.", "nobody/..", 0.7f, 1), std::exception);
        EXPECT_THROW(Synthesizer::synthesizeStreaming("Hello.", "", 0.7f, 1), std::exception);
    }
    // Constants are read before any model is looked at.
    store = std::make_shared<PocketTtsModelStore>();
    PocketTtsModelStore::Preloaded repositoryOnly;
    repositoryOnly.repository = repository;
    store->registerPreloaded(repositoryOnly);
    const Synthesizer::Context::Binding binding({ store });
    EXPECT_THAT([] { Synthesizer::synthesizeStreaming("Hello.", "alba", 0.7f, 1); },
        ThrowsMessage<PocketTTSError>(StrEq("Model PocketTTS constants not loaded not found")));
    // The scripted models sit in the old store and were never reached.
    EXPECT_EQ(models.predictionCount(), 0);
}

TEST_F(PocketTtsSynthesizerTests, AFailedStepEndsTheStreamWithItsErrorAfterTheEarlierFrames)
{
    Options failing;
    // Frames 0 to 2 are delivered, and generating frame 3 makes the scripted Mimi decoder throw.
    failing.failingFrame = 3;
    PocketTtsScriptedModels models(failing);
    const auto binding = bind(models);
    const auto stream = Synthesizer::synthesizeStreaming("Hi you there", "alba", 0.7f, 1);
    for (int index = 0; index < 3; ++index) {
        const auto frame = stream.next();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->frameIndex, index);
    }
    EXPECT_THAT(
        [&] { stream.next(); }, ThrowsMessage<Platform::PlatformError>(HasSubstr("scripted mimi_decoder failure")));
    // Once the error has been thrown, the stream is finished and returns no more frames.
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST_F(PocketTtsSynthesizerTests, AReaderThatGoesAwayStopsGenerationAfterTheStepUnderWay)
{
    // Frame 5 waits until the test lets it go, so the stop lands while a
    // step is under way.
    std::mutex mutex;
    std::condition_variable changed;
    // These flags are guarded by mutex and passed between the generation thread (the hook) and the
    // test thread.
    bool reached = false;
    bool released = false;
    Options holding;
    holding.beforeFrame = [&](int frame) {
        if (frame != 5) {
            return;
        }
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    PocketTtsScriptedModels models(holding);
    const auto binding = bind(models);
    // Held in an optional so the stream can be destroyed with reset() before the counts are
    // checked.
    auto stream = std::make_optional(Synthesizer::synthesizeStreaming("Hi you there", "alba", 0.7f, 1));
    for (int index = 0; index < 5; ++index) {
        ASSERT_TRUE(stream->next());
    }
    {
        std::unique_lock lock(mutex);
        // Waits until generation is blocked inside frame 5, so the stop arrives mid-step.
        changed.wait(lock, [&] { return reached; });
    }
    Platform::CancellationSource reader;
    reader.cancel();
    // A cancelled reader token makes next() return nullopt rather than throw.
    EXPECT_EQ(stream->next(reader.token()), std::nullopt);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    stream.reset();
    // Step 5 finishes once released, and no step 6 starts: 6 steps and 6 frames.
    EXPECT_EQ(models.flowLMSteps(), 6);
    EXPECT_EQ(models.frames().size(), 6u);
}

TEST_F(PocketTtsSynthesizerTests, DroppingAStreamJoinsItsGeneration)
{
    // Frame 1 is slow, and the stream is dropped while it is under way: a
    // joined generation has finished that step, and stopped, by the time the
    // drop returns; a detached one would still be inside it.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    // Atomic because the hook writes it on the generation thread and the test reads it after the
    // drop.
    std::atomic<bool> stepFinished = false;
    Options slow;
    slow.beforeFrame = [&](int frame) {
        if (frame != 1) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            entered = true;
        }
        changed.notify_all();
        // The sleep keeps step 1 under way while the stream goes out of scope.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stepFinished = true;
    };
    PocketTtsScriptedModels models(slow);
    const auto binding = bind(models);
    {
        const auto stream = Synthesizer::synthesizeStreaming(twoSentences, "alba", 0.7f, 1);
        ASSERT_TRUE(stream.next());
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    // True only if destroying the stream waited for the step under way to finish.
    EXPECT_TRUE(stepFinished);
    // Stopped before the next flow-LM step, and nothing runs afterwards.
    EXPECT_EQ(models.flowLMSteps(), 2);
    EXPECT_EQ(models.frames().size(), 2u);
    // A count of 2 means that nothing left behind by the dropped stream still holds the
    // flowlm_step model.
    EXPECT_EQ(models.flowlmStep.use_count(), 2) << "only the test's models and the store hold the model";
}

} // namespace
