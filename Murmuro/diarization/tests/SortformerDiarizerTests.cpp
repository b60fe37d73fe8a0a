/*
 * Runs SortformerDiarizer against two models: a scripted one that records each call's inputs and
 * answers with fixed values, and a small generated TorchScript model that maps pitch to a speaker
 * slot. The scripted tests check chunk timing, the context and FIFO lengths sent per call, frame
 * counting, rollback on failure, priming, reset, cleanup and thread separation. The
 * generated-model tests check that alternating voices become segments in separate slots. Streaming
 * goes through addAudio with process, or processSamples, which run every chunk ready so far;
 * processComplete diarizes a whole recording and replaces the timeline.
 */
#include "Murmuro/diarization/SortformerDiarizer.h"
#include "Murmuro/diarization/tests/SortformerFixtures.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/SortformerError.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Murmuro::SortformerConfig;
using Murmuro::SortformerDiarizer;
using Murmuro::SortformerErrorKind;
using Murmuro::SortformerSegment;
using Murmuro::SortformerTimeline;
using Murmuro::testing::DiarizerTestModels;
using Murmuro::testing::ScriptedSortformer;
using Murmuro::testing::sortformerErrorOf;

std::vector<float> tone(std::size_t samples)
{
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        audio[i] = 0.3f * static_cast<float>((i * 37) % 101) / 101.0f - 0.15f;
    }
    return audio;
}

class SortformerDiarizerWithScriptedModel : public ::testing::Test {
protected:
    // Each test gets a fresh diarizer wired to its own scripted model, so the recorded calls start
    // empty.
    SortformerDiarizerWithScriptedModel() { diarizer_.initialize(fake_.models()); }

    ScriptedSortformer fake_;
    SortformerDiarizer diarizer_;
};

// The first chunk has no left context, so the model sees (6 + 7) * 8 = 104 mel frames. At 16879
// samples nothing runs, and the 16880th sample completes the chunk. That chunk yields 6 core
// frames, 24 predictions for four speakers and 7 tentative look-ahead frames. The second chunk
// adds a left frame, making 112 mel frames, and sends the 6 earlier frames as FIFO.
TEST_F(SortformerDiarizerWithScriptedModel, TheFirstChunkWaitsForItsLastSample)
{
    diarizer_.addAudio(tone(16879));
    EXPECT_FALSE(diarizer_.process());
    EXPECT_TRUE(fake_.calls.empty());

    diarizer_.addAudio(tone(1));
    const auto result = diarizer_.process();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->startFrame, 0);
    EXPECT_EQ(result->frameCount, 6);
    EXPECT_EQ(result->speakerPredictions.size(), 24u);
    EXPECT_EQ(result->tentativeFrameCount, 7);
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].chunkLengths, 104);
    EXPECT_FALSE(diarizer_.process());
    EXPECT_EQ(diarizer_.numFramesProcessed(), 6);

    // 80 samples stayed behind: the next chunk needs 47 more mel frames,
    // 7,520 samples with them.
    diarizer_.addAudio(tone(7439));
    EXPECT_FALSE(diarizer_.process());
    // processSamples both appends the samples and runs any chunk they complete.
    const auto second = diarizer_.processSamples(tone(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->startFrame, 6);
    EXPECT_EQ(fake_.calls.back().chunkLengths, 112);
    EXPECT_EQ(fake_.calls.back().fifoLengths, 6);
    EXPECT_EQ(diarizer_.timeline()->numFrames(), 12);
}

// After the first 16880 samples, each further chunk needs 48 mel frames, or 7680 samples. So 16880
// + 18 * 7680 = 155120 samples fit, while a twentieth chunk would need 162800. The 19 chunks give
// 114 final frames plus 7 tentative ones, which is why the open segment ends at 121.
TEST_F(SortformerDiarizerWithScriptedModel, OneCallRunsEveryReadyChunk)
{
    const auto result = diarizer_.processSamples(tone(160000));
    ASSERT_TRUE(result);
    EXPECT_EQ(fake_.calls.size(), 19u);
    EXPECT_EQ(result->frameCount, 19 * 6);
    EXPECT_EQ(result->tentativeFrameCount, 7);
    EXPECT_EQ(diarizer_.numFramesProcessed(), 114);
    EXPECT_EQ(diarizer_.timeline()->numFrames(), 114);
    EXPECT_EQ(diarizer_.timeline()->numTentative(), 7);
    // Speaker 0 has spoken throughout: one open segment, nothing final yet.
    EXPECT_TRUE(diarizer_.timeline()->segments()[0].empty());
    ASSERT_EQ(diarizer_.timeline()->tentativeSegments()[0].size(), 1u);
    EXPECT_EQ(diarizer_.timeline()->tentativeSegments()[0][0].endFrame, 121);

    EXPECT_FALSE(diarizer_.process());
    EXPECT_EQ(diarizer_.numFramesProcessed(), 114);
}

TEST_F(SortformerDiarizerWithScriptedModel, AFailedChunkLeavesTheTimelineAndFrameCountAsTheyWere)
{
    ASSERT_TRUE(diarizer_.processSamples(tone(32000)));
    const std::int64_t frames = diarizer_.numFramesProcessed();
    const std::vector<float> predictions = diarizer_.timeline()->framePredictions();
    // The third model call of the next processSamples throws after two chunks of that call have
    // succeeded. The expectations require the whole call to be undone, including those two chunks'
    // frames and predictions.
    fake_.failingCall = static_cast<int>(fake_.calls.size()) + 3;
    EXPECT_THROW(diarizer_.processSamples(tone(48000)), std::runtime_error);
    EXPECT_EQ(fake_.calls.size(), static_cast<std::size_t>(fake_.failingCall));
    EXPECT_EQ(diarizer_.numFramesProcessed(), frames);
    EXPECT_EQ(diarizer_.timeline()->numFrames(), frames);
    EXPECT_EQ(diarizer_.timeline()->framePredictions(), predictions);
}

// Priming must fill the FIFO without adding timeline frames or advancing the count. Its 30 frames
// stay below the FIFO length of 40, so the cache stays empty. The next chunk still starts at frame
// 0 and sends all 30 frames as FIFO.
TEST_F(SortformerDiarizerWithScriptedModel, PrimingFillsTheMemoryAndStartsTheCountAgain)
{
    Murmuro::testing::SystemLogRecorder log("SortformerDiarizerPipeline");
    // 300 mel frames make five chunks: 30 frames, all still in the FIFO.
    diarizer_.primeWithAudio(tone(48000));
    EXPECT_EQ(diarizer_.numFramesProcessed(), 0);
    EXPECT_EQ(diarizer_.timeline()->numFrames(), 0);
    const auto primed = diarizer_.state();
    EXPECT_EQ(primed.fifoLength, 30);
    EXPECT_EQ(primed.spkcacheLength, 0);
    EXPECT_THAT(log.messages(), ::testing::Contains("Primed with 48000 samples (3.0s), spkcache=0, fifo=30"));

    const auto result = diarizer_.processSamples(tone(16880));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->startFrame, 0);
    EXPECT_EQ(fake_.calls.back().fifoLengths, 30);
    // Its first frame goes to the state update as left context.
    EXPECT_EQ(result->frameCount, 5);
}

// 16000 samples are 1 s, or 12.5 frames, which round up to 13 frames and 52 predictions. Progress
// reports samples done, the total and the chunk number: 7680 samples per chunk, with the last
// report capped at the total. The single speaker-0 segment is finalized up to frame 13, with
// nothing left tentative.
TEST_F(SortformerDiarizerWithScriptedModel, AWholeRecordingIsDiarizedToItsLastFrame)
{
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> progress;
    const auto timeline = diarizer_.processComplete(tone(16000),
        [&](std::int64_t done, std::int64_t total, std::int64_t chunk) { progress.emplace_back(done, total, chunk); });
    EXPECT_EQ(fake_.calls.size(), 3u);
    EXPECT_EQ(progress,
        (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> {
            { 7680, 16000, 1 }, { 15360, 16000, 2 }, { 16000, 16000, 3 } }));
    EXPECT_EQ(diarizer_.numFramesProcessed(), 13);
    EXPECT_EQ(timeline, diarizer_.timeline());
    EXPECT_EQ(timeline->numFrames(), 13);
    EXPECT_EQ(timeline->framePredictions().size(), 52u);
    ASSERT_EQ(timeline->segments()[0].size(), 1u);
    EXPECT_EQ(timeline->segments()[0][0].startFrame, 0);
    EXPECT_EQ(timeline->segments()[0][0].endFrame, 13);
    EXPECT_TRUE(timeline->tentativeSegments()[0].empty());

    // An empty recording still replaces the timeline and resets the frame count from 13 to 0, and
    // it never reports progress.
    progress.clear();
    const auto empty = diarizer_.processComplete({}, [&](auto... values) { progress.emplace_back(values...); });
    EXPECT_EQ(empty->numFrames(), 0);
    EXPECT_TRUE(empty->segments()[0].empty());
    EXPECT_EQ(diarizer_.numFramesProcessed(), 0);
    EXPECT_TRUE(progress.empty());
}

// Unlike the streaming rollback, a failed whole recording leaves an empty timeline while the frame
// count keeps its earlier value.
TEST_F(SortformerDiarizerWithScriptedModel, AFailedWholeRecordingLeavesAnEmptyTimeline)
{
    ASSERT_TRUE(diarizer_.processSamples(tone(32000)));
    const std::int64_t frames = diarizer_.numFramesProcessed();
    fake_.failingCall = static_cast<int>(fake_.calls.size()) + 2;
    EXPECT_THROW(diarizer_.processComplete(tone(32000)), std::runtime_error);
    EXPECT_EQ(diarizer_.numFramesProcessed(), frames);
    EXPECT_EQ(diarizer_.timeline()->numFrames(), 0);
}

// The earlier processSamples runs before stdout is captured, so only the whole-recording pass may
// print, and it must print exactly this one line.
TEST(SortformerDiarizer, DebugModePrintsOneLinePerWholeRecording)
{
    SortformerConfig config;
    config.debugMode = true;
    ScriptedSortformer fake;
    SortformerDiarizer diarizer(config);
    diarizer.initialize(fake.models(config));
    diarizer.processSamples(tone(20000));
    ::testing::internal::CaptureStdout();
    diarizer.processComplete(tone(16000));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "[DEBUG] Phase 2 complete: diarizerChunks=3, totalProbs=52, totalFrames=13\n");
}

// addAudio only buffers, so it works without models. Each processing call must throw
// notInitialized with this exact message and leave the count at 0.
TEST(SortformerDiarizer, EveryProcessingCallNeedsModels)
{
    SortformerDiarizer diarizer;
    EXPECT_NO_THROW(diarizer.addAudio(tone(20000)));
    EXPECT_FALSE(diarizer.isAvailable());
    const std::function<void()> calls[] = {
        [&] { diarizer.process(); },
        [&] { diarizer.processSamples(tone(100)); },
        [&] { diarizer.primeWithAudio(tone(100)); },
        [&] { diarizer.processComplete(tone(100)); },
    };
    for (const auto& call : calls) {
        const auto error = sortformerErrorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), SortformerErrorKind::notInitialized);
        EXPECT_STREQ(error->what(), "Sortformer diarizer not initialized. Call initialize() first.");
    }
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
}

// reset() clears the FIFO and the timeline but not numFramesProcessed, which goes from 6 to 12
// across the two streams. cleanup() drops the models and the silence embedding until initialize()
// restores a 512-value one.
TEST(SortformerDiarizer, ResetKeepsTheModelsAndCleanupDropsThem)
{
    ScriptedSortformer fake;
    SortformerDiarizer diarizer;
    diarizer.initialize(fake.models());
    ASSERT_TRUE(diarizer.processSamples(tone(16880)));
    diarizer.reset();
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);
    EXPECT_EQ(diarizer.state().fifoLength, 0);
    EXPECT_EQ(diarizer.timeline()->numFrames(), 0);
    // A new stream: its first chunk again has no left context.
    ASSERT_TRUE(diarizer.processSamples(tone(16880)));
    EXPECT_EQ(fake.calls.back().chunkLengths, 104);
    EXPECT_EQ(diarizer.numFramesProcessed(), 12);

    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_TRUE(diarizer.state().meanSilenceEmbedding.empty());
    EXPECT_TRUE(sortformerErrorOf([&] { diarizer.process(); }));
    diarizer.initialize(fake.models());
    EXPECT_EQ(diarizer.state().meanSilenceEmbedding.size(), 512u);
    EXPECT_TRUE(diarizer.processSamples(tone(16880)));
}

// Two diarizers made from one loaded set, on two threads: each stages its
// chunks in input arrays of its own. (ThreadSanitizer reports shared arrays
// as a race.)
TEST(SortformerDiarizer, DiarizersFromOneLoadedSetStageTheirChunksApart)
{
    ScriptedSortformer fake;
    const Murmuro::SortformerModels models = fake.models();
    SortformerDiarizer first;
    SortformerDiarizer second;
    first.initialize(models);
    second.initialize(models);
    {
        std::jthread one([&] { first.processSamples(tone(160000)); });
        std::jthread other([&] { second.processSamples(tone(160000)); });
    }
    EXPECT_EQ(first.numFramesProcessed(), 114);
    EXPECT_EQ(second.numFramesProcessed(), 114);
    // The jthreads have joined by the time the block above ends. 38 calls are 19 per diarizer,
    // staged in exactly two distinct chunk buffers, neither of them the chunk array held by the
    // shared models.
    ASSERT_EQ(fake.calls.size(), 38u);
    std::set<const void*> storages;
    for (const auto& call : fake.calls) {
        storages.insert(call.chunkStorage);
    }
    EXPECT_EQ(storages.size(), 2u);
    EXPECT_FALSE(storages.contains(models.chunkArray.dataPointer()));
}

// The support check runs in the constructor, so a threshold of 2 fails before any model is
// attached.
TEST(SortformerDiarizer, AnUnsupportedConfigurationIsRefusedAtConstruction)
{
    SortformerConfig config;
    config.predScoreThreshold = 2.0f;
    const auto error = sortformerErrorOf([&] { SortformerDiarizer diarizer(config); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SortformerErrorKind::configurationError);
}

// The generated TorchScript model, written once for the suite: a low voice
// lands in slot 0, a high one in slot 1.
class SortformerDiarizerWithGeneratedModel : public ::testing::Test {
protected:
    // The model is written once per suite into a temp folder named after the process id, so
    // parallel test processes do not collide. TearDownTestSuite removes that folder's parent.
    static void SetUpTestSuite()
    {
        folder() = std::filesystem::temp_directory_path() / ("sortformer-generated-" + std::to_string(::getpid()))
            / "SortformerV2.mlmodelc";
        Murmuro::testing::writeSortformerTestModel(folder());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder().parent_path()); }
    // A function-local static, so the path set in SetUpTestSuite is shared by every test and by
    // the teardown.
    static std::filesystem::path& folder()
    {
        static std::filesystem::path path;
        return path;
    }

    SortformerDiarizerWithGeneratedModel() { diarizer_.initialize(folder()); }

    SortformerDiarizer diarizer_;
};

// Expected segment bounds, in diarizer frames.
struct Turn {
    std::int64_t start;
    std::int64_t end;
};

// Each segment within one frame of its turn, none left over. (finalize()
// files the open tail of a whole recording with its flag unchanged.)
void expectTurns(const std::vector<SortformerSegment>& segments, const std::vector<Turn>& turns, const char* what)
{
    ASSERT_EQ(segments.size(), turns.size()) << what;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        EXPECT_NEAR(segments[i].startFrame, turns[i].start, 1) << what << ", segment " << i;
        EXPECT_NEAR(segments[i].endFrame, turns[i].end, 1) << what << ", segment " << i;
    }
}

// Fed in 3000-sample pieces, streaming reaches the same 114 frames as 160000 samples at once, and
// the last low-voice turn (100 to 125) is still tentative. The whole-recording pass reaches frame
// 125, which is 10 s / 0.08, and files that turn as well. Slots 2 and 3 must stay empty.
TEST_F(SortformerDiarizerWithGeneratedModel, TwoVoicesTakingTurnsLandInTwoSlots)
{
    // Turns of 2 s are 25 frames.
    const std::vector<float> audio = DiarizerTestModels::alternatingVoices(10.0, 2.0, 0.0);
    for (std::size_t at = 0; at < audio.size(); at += 3000) {
        const std::size_t count = std::min<std::size_t>(3000, audio.size() - at);
        diarizer_.processSamples(std::span<const float>(audio).subspan(at, count));
    }
    const auto streamed = diarizer_.timeline();
    EXPECT_EQ(streamed->numFrames(), 114);
    expectTurns(streamed->segments()[0], { { 0, 25 }, { 50, 75 } }, "streamed, low voice");
    expectTurns(streamed->segments()[1], { { 25, 50 }, { 75, 100 } }, "streamed, high voice");
    EXPECT_TRUE(streamed->segments()[1][1].isFinalized);
    EXPECT_EQ(streamed->tentativeSegments()[0].size(), 1u);
    EXPECT_TRUE(streamed->segments()[2].empty());
    EXPECT_TRUE(streamed->segments()[3].empty());

    const auto complete = diarizer_.processComplete(audio);
    EXPECT_EQ(complete->numFrames(), 125);
    expectTurns(complete->segments()[0], { { 0, 25 }, { 50, 75 }, { 100, 125 } }, "whole, low voice");
    expectTurns(complete->segments()[1], { { 25, 50 }, { 75, 100 } }, "whole, high voice");
}

// Chunks end at 2.96 s here; the padded last core reaches the end of the
// audio at 3.4 s, frame 42.5.
TEST_F(SortformerDiarizerWithGeneratedModel, TheEndOfAWholeRecordingGetsItsSpeaker)
{
    // 3.4 s is 42.5 frames, rounded up to 43. The high voice starts at 3.0 s, frame 37.5, so its
    // only segment must start within a frame of that and end exactly at the last frame.
    std::vector<float> audio = DiarizerTestModels::voice(DiarizerTestModels::lowVoiceHz, 3.0);
    const std::vector<float> high = DiarizerTestModels::voice(DiarizerTestModels::highVoiceHz, 0.4);
    audio.insert(audio.end(), high.begin(), high.end());
    const auto timeline = diarizer_.processComplete(audio);
    EXPECT_EQ(diarizer_.numFramesProcessed(), 43);
    EXPECT_EQ(timeline->numFrames(), 43);
    ASSERT_EQ(timeline->segments()[1].size(), 1u);
    const SortformerSegment& last = timeline->segments()[1][0];
    EXPECT_NEAR(static_cast<double>(last.startFrame), 37.5, 1.0);
    EXPECT_EQ(last.endFrame, 43);
    expectTurns(timeline->segments()[0], { { 0, 38 } }, "low voice");
}

} // namespace
