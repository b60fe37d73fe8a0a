/*
 * Tests the batch diarizer against scripted models. A fake segmentation answers each chunk with
 * fixed powerset classes and records each chunk's first sample, input length and last non-zero
 * sample. A fake embedding model returns a chosen vector and can capture the mask it was handed.
 * Audio is a ramp, so a chunk's first sample reveals its offset in the clip. The tests cover chunk
 * arithmetic, segment times and minimum lengths, overlap masking, debug reporting, a debug
 * snapshot taken during concurrent writes, and the errors for missing models or unusable chunk
 * settings.
 */
#include "Murmuro/diarization/DiarizerManager.h"
#include "Murmuro/diarization/tests/DiarizerFixtures.h"
#include "Murmuro/diarization/tests/SpeakerFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using Murmuro::DiarizationResult;
using Murmuro::DiarizerConfig;
using Murmuro::DiarizerErrorKind;
using Murmuro::DiarizerManager;
using Murmuro::TimedSpeakerSegment;
using Murmuro::testing::axis;
using Murmuro::testing::diarizerErrorOf;
using Murmuro::testing::fakeEmbeddingModel;
using Murmuro::testing::fakeModels;
using Murmuro::testing::FakeSegmentation;
using Murmuro::testing::frameClasses;
using Murmuro::testing::maskRow;

// Seconds per segmentation frame, used to turn frame counts into the segment times the tests
// expect.
constexpr double kStep = Murmuro::testing::frameStep;

// Sample i holds i + 1, so a chunk's first sample tells where it starts.
std::vector<float> numberedAudio(double seconds)
{
    return Murmuro::testing::ramp(static_cast<std::size_t>(seconds * 16000));
}

// Sample offsets of the chunks in call order, recovered by undoing the ramp's +1. Ramp values stay
// far below 2^24 in these tests, so every offset is exact in float and compares exactly.
std::vector<float> chunkStarts(const FakeSegmentation& segmentation)
{
    std::vector<float> starts;
    for (const auto& call : segmentation.recordedCalls()) {
        starts.push_back(call.firstSample - 1.0f);
    }
    return starts;
}

std::vector<float> segmentStarts(const DiarizationResult& result)
{
    std::vector<float> starts;
    for (const auto& segment : result.segments) {
        starts.push_back(segment.startTimeSeconds());
    }
    return starts;
}

// A manager whose segmentation answers every chunk with `classes` and whose
// embedding model answers `embedding` for every mask.
struct Harness {
    // Members are initialized in declaration order: segmentation, embedding model, then manager.
    // Both models therefore exist before the constructor body hands them to the manager. The
    // segmentation lambda ignores the chunk index, so every chunk gets the same classes.
    explicit Harness(std::vector<int> classes, DiarizerConfig config = {}, std::vector<float> embedding = axis(0))
        : segmentation([classes = std::move(classes)](std::size_t) { return classes; })
        , embeddingModel(fakeEmbeddingModel([embedding = std::move(embedding)](const auto&) { return embedding; }))
        , manager(config)
    {
        manager.initialize(fakeModels(segmentation.model, embeddingModel));
    }

    FakeSegmentation segmentation;
    std::shared_ptr<Murmuro::testing::ScriptedModel> embeddingModel;
    DiarizerManager manager;
};

TEST(DiarizerManager, TwentyFiveSecondsMakeThreeChunksOfTenSeconds)
{
    Harness harness(frameClasses({ { 1, 100 } }), {}, Murmuro::testing::embedding({ { 0, 2.0f } }));
    // The third argument is the time offset added to every segment, so chunks at 0, 10 and 20 s
    // give segments starting at 5, 15 and 25 s.
    const auto result = harness.manager.performCompleteDiarization(numberedAudio(25), 16000, 5.0);
    EXPECT_EQ(chunkStarts(harness.segmentation), (std::vector<float> { 0, 160000, 320000 }));
    const auto calls = harness.segmentation.recordedCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].inputLength, 160000);
    // The last chunk holds only the remaining 5 s, 80000 samples, of real audio; everything after
    // that in its window is zero.
    EXPECT_EQ(calls[2].audioEnd, 80000);
    EXPECT_EQ(segmentStarts(result), (std::vector<float> { 5, 15, 25 }));
    for (const auto& segment : result.segments) {
        EXPECT_EQ(segment.speakerId(), "1");
        EXPECT_FLOAT_EQ(segment.durationSeconds(), static_cast<float>(100 * kStep));
        // The raw embedding, not the unit vector the database keeps; its
        // norm of 2 scales the quality by 0.2.
        EXPECT_EQ(segment.embedding(), Murmuro::testing::embedding({ { 0, 2.0f } }));
        EXPECT_FLOAT_EQ(segment.qualityScore(), 0.2f);
    }
    EXPECT_FALSE(result.speakerDatabase.has_value());
    EXPECT_FALSE(result.timings.has_value());
    // Every chunk's embedding matches the first speaker, so all three segments join one speaker
    // instead of founding new ones.
    ASSERT_EQ(harness.manager.speakerManager().speakerCount(), 1u);
    // Each chunk attributes its 100 frames of speech.
    EXPECT_NEAR(harness.manager.speakerManager().getSpeaker("1")->duration, 3 * 100 * 0.016875f, 1e-5);
}

TEST(DiarizerManager, OverlappingChunksKeepTheSegmentsOfBoth)
{
    Harness harness(frameClasses({ { 1, 589 } }), DiarizerConfig { .chunkOverlap = 2.0f });
    const auto result = harness.manager.performCompleteDiarization(numberedAudio(20));
    // A 2 s overlap makes the step 8 s, or 128000 samples, so 20 s of audio is covered by chunks
    // starting at 0, 8 and 16 s.
    EXPECT_EQ(chunkStarts(harness.segmentation), (std::vector<float> { 0, 128000, 256000 }));
    EXPECT_EQ(segmentStarts(result), (std::vector<float> { 0, 8, 16 }));
    // Every frame is speech, so the first segment runs 589 × 0.016875 ≈ 9.94 s, past the second
    // segment's start at 8 s. Neither segment is trimmed to remove the overlap.
    EXPECT_GT(result.segments[0].endTimeSeconds(), result.segments[1].startTimeSeconds());
}

TEST(DiarizerManager, ChunkSettingsAreTakenToWholeSeconds)
{
    struct Case {
        float duration;
        float overlap;
        std::vector<float> starts;
        std::int64_t firstChunkEnd;
    };
    // Duration and overlap are each rounded to whole seconds, halves away from zero. So 2.5 s
    // becomes 3, 2.4 becomes 2, and a 0.5 s overlap becomes 1, which gives a 3 s chunk a 2 s step.
    // Over 7 s of audio, steps of 3 s give three chunks and steps of 2 s give four.
    const Case cases[] = {
        { 2.5f, 0.0f, { 0, 48000, 96000 }, 48000 },
        { 2.4f, 0.0f, { 0, 32000, 64000, 96000 }, 32000 },
        { 3.0f, 0.5f, { 0, 32000, 64000, 96000 }, 48000 },
    };
    for (const auto& c : cases) {
        // No run of speech, so only the chunk calls matter and no embedding is requested.
        Harness harness(frameClasses({}), DiarizerConfig { .chunkDuration = c.duration, .chunkOverlap = c.overlap });
        harness.manager.performCompleteDiarization(numberedAudio(7));
        EXPECT_EQ(chunkStarts(harness.segmentation), c.starts) << c.duration << " / " << c.overlap;
        EXPECT_EQ(harness.segmentation.recordedCalls()[0].audioEnd, c.firstChunkEnd);
        // The segmentation model always gets its full window.
        EXPECT_EQ(harness.segmentation.recordedCalls()[0].inputLength, 160000);
    }
}

TEST(DiarizerManager, EmptyAudioRunsNoChunkAndDebugModeStillReports)
{
    Harness harness(frameClasses({ { 1, 100 } }), DiarizerConfig { .debugMode = true });
    harness.manager.initializeKnownSpeakers({ std::make_shared<Murmuro::Speaker>("alice", "Alice", axis(3)) });
    // Empty audio runs no prediction, yet debug mode still reports. The compilation time of 0.25 s
    // is fakeModels' default, and the database holds the preloaded speaker.
    const auto result = harness.manager.performCompleteDiarization({});
    EXPECT_TRUE(result.segments.empty());
    EXPECT_EQ(harness.segmentation.model->predictionCount(), 0);
    ASSERT_TRUE(result.timings.has_value());
    EXPECT_EQ(result.timings->modelCompilationSeconds(), 0.25);
    EXPECT_EQ(result.timings->audioLoadingSeconds(), 0);
    EXPECT_EQ(result.timings->totalInferenceSeconds(), 0);
    ASSERT_TRUE(result.speakerDatabase.has_value());
    EXPECT_EQ(*result.speakerDatabase, (std::map<std::string, std::vector<float>> { { "alice", axis(3) } }));
}

TEST(DiarizerManager, DebugModeCarriesTheDatabaseAndTheStageTimes)
{
    Harness harness(frameClasses({ { 1, 100 } }), DiarizerConfig { .debugMode = true });
    const auto result = harness.manager.performCompleteDiarization(numberedAudio(12));
    ASSERT_TRUE(result.timings && result.speakerDatabase);
    // The speaker founded from the first chunk is stored under "1" with axis(0), the vector every
    // mask returns.
    EXPECT_EQ(*result.speakerDatabase, (std::map<std::string, std::vector<float>> { { "1", axis(0) } }));
    EXPECT_GT(result.timings->segmentationSeconds(), 0);
    EXPECT_GT(result.timings->embeddingExtractionSeconds(), 0);
    // Post-processing may take no measurable time, so only a non-negative value is required.
    EXPECT_GE(result.timings->postProcessingSeconds(), 0);
}

// The database may be refined from another thread while a call runs: the
// debug snapshot reads it in one read section. (ThreadSanitizer reports the
// race a snapshot outside the lock has with the writer.)
TEST(DiarizerManager, TheDebugSnapshotIsReadWhileAnotherThreadRefinesTheDatabase)
{
    Harness harness(frameClasses({ { 1, 100 } }), DiarizerConfig { .debugMode = true });
    harness.manager.initializeKnownSpeakers({ std::make_shared<Murmuro::Speaker>("alice", "Alice", axis(3)) });
    std::atomic<bool> reading { true };
    std::jthread writer([&] {
        for (int round = 0; reading.load(); ++round) {
            // Close enough to alice to refine her embedding in place.
            const float tilt = 0.01f * static_cast<float>(round % 10);
            const auto nearAlice = Murmuro::testing::embedding({ { 3, 1.0f }, { 4, tilt } });
            // Assigns straight through the speaker manager, concurrently with the main thread's
            // calls to the diarizer.
            harness.manager.speakerManager().assignSpeaker(nearAlice, 2.0f);
        }
    });
    for (int call = 0; call < 200; ++call) {
        const auto result = harness.manager.performCompleteDiarization({});
        ASSERT_TRUE(result.speakerDatabase.has_value());
        ASSERT_EQ(result.speakerDatabase->size(), 1u);
        const std::vector<float>& alice = result.speakerDatabase->at("alice");
        ASSERT_EQ(alice.size(), 256u);
        // Each write tilts toward axis 4 by at most 0.09, so alice's entry stays well above 0.9 on
        // axis 3 in every snapshot.
        EXPECT_GT(alice[3], 0.9f);
    }
    // The writer loops until this flag clears. The explicit join waits for every write to finish
    // before the count below is read.
    reading = false;
    writer.join();
    // Every write was close enough to alice to refine her, so no second speaker was founded.
    EXPECT_EQ(harness.manager.speakerManager().speakerCount(), 1u);
}

TEST(DiarizerManager, DebugOffLeavesDatabaseAndTimingsAbsentOnEveryCall)
{
    Harness harness(frameClasses({ { 1, 100 } }));
    for (int call = 0; call < 3; ++call) {
        // Each call covers 3 s at a new offset, and its 100 frames of speech give exactly one
        // segment.
        const auto result = harness.manager.performCompleteDiarization(numberedAudio(3), 16000, call * 3.0);
        EXPECT_EQ(result.segments.size(), 1u);
        EXPECT_FALSE(result.speakerDatabase.has_value());
        EXPECT_FALSE(result.timings.has_value());
    }
}

TEST(DiarizerManager, ASpeakerNeedsMoreActiveFramesThanTheMinimumToBeAttributed)
{
    struct Case {
        int frames;
        std::size_t speakers;
        std::size_t segments;
    };
    // Ten active frames are 0.16875 s, already above the 0.1 s minimum, yet they attribute
    // nothing; eleven frames attribute one speaker and one segment.
    for (const Case& c : { Case { 10, 0, 0 }, Case { 11, 1, 1 } }) {
        // A short minimum duration, so only the frame count decides.
        Harness harness(frameClasses({ { 1, c.frames } }), DiarizerConfig { .minSpeechDuration = 0.1f });
        const auto result = harness.manager.performCompleteDiarization(numberedAudio(10));
        EXPECT_EQ(harness.manager.speakerManager().speakerCount(), c.speakers) << c.frames;
        EXPECT_EQ(result.segments.size(), c.segments) << c.frames;
    }
}

TEST(DiarizerManager, MasksKeepOnlyFramesWithoutOverlapAndAnOverlapOnlySpeakerGetsNothing)
{
    std::vector<std::vector<float>> masks;
    FakeSegmentation segmentation([](std::size_t) { return frameClasses({ { 1, 100 }, { 5, 100 } }); });
    const auto embeddingModel = fakeEmbeddingModel([&masks](const auto& input) {
        masks.push_back(maskRow(input));
        return axis(0);
    });
    DiarizerManager manager;
    manager.initialize(fakeModels(segmentation.model, embeddingModel));
    const auto result = manager.performCompleteDiarization(numberedAudio(10));
    // Speaker 2 speaks only over speaker 0: its clean mask is empty, so no
    // prediction runs for it and its zero embedding is not attributed.
    ASSERT_EQ(masks.size(), 1u);
    // Speaker 0's mask keeps frames 0-99 and drops frames 100-199, where speaker 2 overlaps it.
    EXPECT_EQ(masks[0], Murmuro::testing::activeFrames(589, 100));
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].speakerId(), "1");
    // The segment still runs through the overlapped frames and ends at frame 200, so masking
    // changes only what is embedded, not the segment's time span.
    EXPECT_FLOAT_EQ(result.segments[0].endTimeSeconds(), static_cast<float>(200 * kStep));
    EXPECT_EQ(manager.speakerManager().speakerCount(), 1u);
}

TEST(DiarizerManager, RunsShorterThanTheMinimumDurationAreDropped)
{
    // 59 frames are 0.995625 s, 60 frames 1.0125 s.
    Harness harness(frameClasses({ { 1, 59 }, { 0, 41 }, { 1, 60 } }));
    const auto result = harness.manager.performCompleteDiarization(numberedAudio(10), 16000, 2.0);
    ASSERT_EQ(result.segments.size(), 1u);
    // The 59-frame run is dropped. The 60-frame run from frame 100 to frame 160 is kept, shifted
    // by the 2 s offset.
    EXPECT_EQ(result.segments[0].startTimeSeconds(), static_cast<float>(2.0 + kStep * 100));
    EXPECT_EQ(result.segments[0].endTimeSeconds(), static_cast<float>(2.0 + kStep * 160));
}

TEST(DiarizerManager, ARunToTheLastFrameEndsAfterTheLastFrame)
{
    Harness harness(frameClasses({ { 0, 500 }, { 1, 89 } }));
    const auto result = harness.manager.performCompleteDiarization(numberedAudio(10), 16000, 20.0);
    ASSERT_EQ(result.segments.size(), 1u);
    // The run covers frames 500-588, so it ends where frame 588 ends, 589 steps past the 20 s
    // offset, not where that frame starts. At 89 frames, about 1.50 s, it clears the 1 s minimum.
    EXPECT_EQ(result.segments[0].endTimeSeconds(), static_cast<float>(20.0 + kStep * 589));
}

TEST(DiarizerManager, SegmentsWithEqualStartsKeepTheirCreationOrder)
{
    // Both speak in frames 0-99, then each alone for 100 frames.
    FakeSegmentation segmentation([](std::size_t) { return frameClasses({ { 4, 100 }, { 1, 100 }, { 2, 100 } }); });
    // The speaker whose clean mask includes frame 100, and who is alone in frames 100-199, gets
    // axis 0 and becomes "1". The other speaker gets axis 1 and becomes "2".
    const auto embeddingModel
        = fakeEmbeddingModel([](const auto& input) { return maskRow(input)[100] > 0 ? axis(0) : axis(1); });
    DiarizerManager manager;
    manager.initialize(fakeModels(segmentation.model, embeddingModel));
    const auto result = manager.performCompleteDiarization(numberedAudio(10));
    std::vector<std::pair<std::string, float>> segments;
    for (const auto& segment : result.segments) {
        segments.emplace_back(segment.speakerId(), segment.startTimeSeconds());
    }
    // Frames 100-199 split speaker 2's speech into two 100-frame runs of about 1.69 s each, giving
    // segments at 0 and at 200 steps. At the shared start of 0, "1" comes first because it was
    // created first.
    EXPECT_EQ(segments,
        (std::vector<std::pair<std::string, float>> {
            { "1", 0.0f }, { "2", 0.0f }, { "2", static_cast<float>(kStep * 200) } }));
}

TEST(DiarizerManager, WithoutModelsNothingRunsEvenWithAnExtractorLeft)
{
    Harness harness(frameClasses({ { 1, 100 } }));
    // cleanup drops both models but, as the next check shows, leaves the embedding extractor in
    // place.
    harness.manager.cleanup();
    EXPECT_FALSE(harness.manager.isAvailable());
    EXPECT_EQ(harness.manager.segmentationModel(), nullptr);
    EXPECT_NE(harness.manager.embeddingExtractor(), nullptr);
    EXPECT_EQ(diarizerErrorOf([&] { harness.manager.performCompleteDiarization(numberedAudio(1)); }),
        DiarizerErrorKind::notInitialized);
    EXPECT_EQ(diarizerErrorOf([&] { harness.manager.extractSpeakerEmbedding(numberedAudio(1)); }),
        DiarizerErrorKind::notInitialized);
    // A manager that was never initialized fails the same way, even for empty audio.
    EXPECT_EQ(
        diarizerErrorOf([] { DiarizerManager().performCompleteDiarization({}); }), DiarizerErrorKind::notInitialized);

    // Models without an extractor fail once a chunk needs an embedding.
    Harness withoutExtractor(frameClasses({ { 1, 100 } }));
    withoutExtractor.manager.setEmbeddingExtractor(nullptr);
    EXPECT_EQ(diarizerErrorOf([&] { withoutExtractor.manager.performCompleteDiarization(numberedAudio(1)); }),
        DiarizerErrorKind::notInitialized);
    // The first chunk's segmentation had already run before the missing extractor stopped the
    // call.
    EXPECT_EQ(withoutExtractor.segmentation.model->predictionCount(), 1);
}

TEST(DiarizerManager, ChunkSettingsThatCannotWorkAreRejectedBeforeAnyChunk)
{
    struct Case {
        const char* label;
        DiarizerConfig config;
        int sampleRate;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Each case fails with processingFailed before any segmentation runs. An overlap of 9.6 s
    // rounds to 10 and leaves no step. A 10 s chunk at 16001 Hz exceeds the 160,000-sample window.
    // A 0.4 s chunk rounds to 0 samples even though its negative overlap would make the step
    // positive.
    const Case cases[] = {
        { "overlap as long as the chunk", { .chunkDuration = 10.0f, .chunkOverlap = 9.6f }, 16000 },
        { "sample rate 0", {}, 0 },
        { "chunk not a number", { .chunkDuration = std::nanf("") }, 16000 },
        { "infinite overlap", { .chunkOverlap = -infinity }, 16000 },
        { "chunk beyond 64 bits", { .chunkDuration = 1e30f }, 16000 },
        { "chunk samples overflow", { .chunkDuration = 1e18f, .chunkOverlap = -1e18f }, 16000 },
        { "chunk over 10 s", { .chunkDuration = 11.0f }, 16000 },
        { "chunk over 160,000 samples", {}, 16001 },
        { "chunk of no samples", { .chunkDuration = 0.4f, .chunkOverlap = -1.0f }, 16000 },
    };
    for (const auto& c : cases) {
        Harness harness(frameClasses({ { 1, 100 } }), c.config);
        EXPECT_EQ(diarizerErrorOf([&] { harness.manager.performCompleteDiarization(numberedAudio(30), c.sampleRate); }),
            DiarizerErrorKind::processingFailed)
            << c.label;
        EXPECT_EQ(harness.segmentation.model->predictionCount(), 0) << c.label;
    }
}

TEST(DiarizerManager, ANegativeStepProcessesNothing)
{
    Harness harness(frameClasses({ { 1, 100 } }), DiarizerConfig { .chunkDuration = 2.0f, .chunkOverlap = 5.0f });
    // A 2 s chunk with a 5 s overlap gives a step of -3 s. Unlike the rejected settings above,
    // this returns no segments instead of throwing.
    EXPECT_TRUE(harness.manager.performCompleteDiarization(numberedAudio(30)).segments.empty());
    EXPECT_EQ(harness.segmentation.model->predictionCount(), 0);
}

TEST(DiarizerManager, AFailingChunkFailsTheWholeCall)
{
    FakeSegmentation segmentation([](std::size_t chunk) {
        if (chunk == 1) {
            throw std::runtime_error("segmentation broke");
        }
        return frameClasses({ { 1, 100 } });
    });
    DiarizerManager manager;
    manager.initialize(fakeModels(segmentation.model, fakeEmbeddingModel([](const auto&) { return axis(0); })));
    // The model's exception comes through as it is, not as a DiarizerError, and the third chunk is
    // never requested.
    EXPECT_THROW(manager.performCompleteDiarization(numberedAudio(25)), std::runtime_error);
    EXPECT_EQ(segmentation.model->predictionCount(), 2);
}

TEST(DiarizerManager, AWholeClipIsEmbeddedOverEveryDeclaredFrame)
{
    // Builds a segmentation model that predicts nothing and only declares the shape of its
    // "segments" output; an empty shape declares no such output at all.
    const auto describedSegmentation = [](Platform::ml::MultiArray::Shape shape) {
        Platform::ml::ModelDescription description;
        if (!shape.empty()) {
            description.outputDescriptionsByName["segments"] = { .name = "segments", .shape = std::move(shape) };
        }
        return std::make_shared<Murmuro::testing::ScriptedModel>(
            [](const auto&) { return Platform::ml::FeatureMap {}; }, Platform::ml::ModelConfiguration {}, description);
    };
    std::vector<std::vector<float>> masks;
    const auto embeddingModel = fakeEmbeddingModel([&masks](const auto& input) {
        masks.push_back(maskRow(input));
        return Murmuro::testing::embedding({ { 5, 0.05f } });
    });
    DiarizerManager manager;
    manager.initialize(fakeModels(describedSegmentation({ 1, 589, 7 }), embeddingModel));
    // Unvalidated: a norm of 0.05 comes back as it is.
    EXPECT_EQ(manager.extractSpeakerEmbedding(numberedAudio(3)), Murmuro::testing::embedding({ { 5, 0.05f } }));
    ASSERT_EQ(masks.size(), 1u);
    // All 589 declared frames are active in the mask, not only the frames the 3 s of audio fill.
    EXPECT_EQ(masks[0], std::vector<float>(589, 1.0f));
    // One sample more than the 160,000-sample window is rejected.
    EXPECT_EQ(diarizerErrorOf([&] { manager.extractSpeakerEmbedding(std::vector<float>(160001, 0.5f)); }),
        DiarizerErrorKind::processingFailed);

    manager.initialize(fakeModels(describedSegmentation({ 1, 9, 7 }), embeddingModel));
    // With 9 declared frames the result is 256 zeros, and the final mask count shows the embedding
    // model was not called.
    EXPECT_EQ(manager.extractSpeakerEmbedding(numberedAudio(3)), std::vector<float>(256, 0.0f));

    // Neither an empty shape nor a one-dimensional shape yields a frame count, and both fail with
    // the same message.
    for (const auto& shape : { Platform::ml::MultiArray::Shape {}, Platform::ml::MultiArray::Shape { 589 } }) {
        manager.initialize(fakeModels(describedSegmentation(shape), embeddingModel));
        try {
            manager.extractSpeakerEmbedding(numberedAudio(3));
            ADD_FAILURE() << "No error";
        } catch (const Murmuro::DiarizerError& error) {
            EXPECT_STREQ(
                error.what(), "Processing failed: Cannot determine segmentation frame count from model output shape");
        }
    }
    EXPECT_EQ(masks.size(), 1u);
}

TEST(DiarizerManager, ValidationIsTheSharedCheck)
{
    const DiarizerManager manager;
    EXPECT_EQ(manager.validateAudio(std::vector<float>(16000, 0.5f)).isValid, true);
    // Empty audio reports three separate issues.
    EXPECT_EQ(manager.validateAudio({}).issues.size(), 3u);
    // An all-zero vector fails the embedding check, while axis(0) passes it.
    EXPECT_FALSE(manager.validateEmbedding(std::vector<float>(256, 0.0f)));
    EXPECT_TRUE(manager.validateEmbedding(axis(0)));
}

} // namespace
