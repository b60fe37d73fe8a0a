/*
 * Tests extractEmbeddings. It takes segmentation chunks from a channel, or from a
 * SegmentationOutput, and reads each chunk's audio window from the sample source. It then builds
 * one mask per speaker, runs the FBANK and embedding models in batches, and returns
 * TimedEmbeddings carrying PLDA rho. ScriptedOfflineEmbeddingModels record their inputs,
 * prediction counts and rho batch sizes. Each extraction runs one warm-up prediction per model
 * before any window, which every count below includes. Audio is a ramp in which sample i holds the
 * value i, so the values in a window show the offset it was read from.
 */
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/WeightInterpolation.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/testing/OfflineDiarizationErrorThrown.h"
#include "Murmuro/testing/ScriptedOfflineEmbeddingModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace offline_embedding_loop_tests {

using Murmuro::FrameMatrix;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineEmbeddingExtractor;
using Murmuro::SegmentationChunk;
using Murmuro::SegmentationOutput;
using Murmuro::TimedEmbedding;
using Murmuro::testing::offlineDiarizationErrorThrownBy;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::ScriptedOfflineEmbeddingModels;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::WeightInterpolation::InterpolationCoefficients;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Kind = Murmuro::OfflineDiarizationErrorKind;
using Channel = Platform::Channel<SegmentationChunk>;

std::vector<float> rampSamples(std::int64_t count)
{
    // Values stay exact in float up to 2^24 = 16777216, well above the 640000 samples used here.
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), 0.0f);
    return samples;
}

// Speaker weights of `frames` frames: speaker s is `value` on the frames
// `active[s]` names, 0 elsewhere.
FrameMatrix weightsOf(std::size_t frames, const std::vector<std::vector<std::size_t>>& active, float value = 1.0f)
{
    FrameMatrix weights(frames, active.size());
    for (std::size_t s = 0; s < active.size(); ++s) {
        for (const std::size_t f : active[s]) {
            weights(f, s) = value;
        }
    }
    return weights;
}

std::vector<std::size_t> frameRange(std::size_t first, std::size_t last)
{
    // Both ends are included: frameRange(300, 309) gives 10 frames.
    std::vector<std::size_t> frames(last - first + 1);
    std::iota(frames.begin(), frames.end(), first);
    return frames;
}

SegmentationChunk chunkAt(std::int64_t index, double offset, FrameMatrix weights, double frameDuration = 0.02)
{
    return SegmentationChunk { index, offset, frameDuration, {}, std::move(weights) };
}

std::vector<TimedEmbedding> extract(const OfflineEmbeddingExtractor& extractor, const std::vector<float>& audio,
    std::vector<SegmentationChunk> chunks, const Platform::CancellationToken& cancellation = {})
{
    // Every chunk is queued and the channel finished before extraction starts, so the extractor
    // never waits on an open channel here.
    const Channel::Sender sender;
    const auto receiver = sender.receiver();
    for (auto& chunk : chunks) {
        sender.yield(std::move(chunk));
    }
    sender.finish();
    return extractor.extractEmbeddings(Murmuro::ArrayAudioSampleSource(audio), receiver, cancellation);
}

// 1 s windows of 16 samples; the scripted models take 16 samples and 4 weights.
OfflineDiarizerConfig tinyWindowConfig()
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    // 1 s at 16 samples per second gives 16-sample windows, matching the {1,1,16} FBANK input that
    // several tests give the scripted models.
    config.segmentation.windowDurationSeconds = 1.0;
    config.segmentation.sampleRate = 16;
    // With a zero minimum, even a one-frame clean mask is used as it is instead of being replaced
    // by the full mask.
    config.embedding.minSegmentDurationSeconds = 0;
    return config;
}

TEST(OfflineEmbeddingLoop, ReadsEachWindowFromItsOffset)
{
    // 40 s of ramp at 16 kHz and 10 s windows; speaker 0 is active throughout.
    const auto audio = rampSamples(640000);
    const FrameMatrix everyFrame = weightsOf(589, { frameRange(0, 588) });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ScriptedOfflineEmbeddingModels models;
    const auto results = extract(models.extractor(OfflineDiarizerConfig::defaultConfig()), audio,
        {
            chunkAt(0, 0.0, FrameMatrix {}), // no frames: skipped, not read
            chunkAt(1, 36.0, everyFrame), // the last 4 s
            chunkAt(3, nan, everyFrame), // taken as 3 × 10 s
            chunkAt(4, -0.5, everyFrame), // read from sample 0
            chunkAt(5, 40.0, everyFrame), // starts at the end: skipped
            chunkAt(6, 2.0, everyFrame, 0.0), // 10 s over 589 frames
        });

    const auto inputs = models.fbankInputs();
    // Chunks 0 and 5 are never read, so the four windows come from chunks 1, 3, 4 and 6.
    ASSERT_EQ(inputs.size(), 5u); // the warm-up and four windows
    EXPECT_EQ(inputs[0], std::vector<float>(160000, 0.0f));
    const std::pair<float, std::size_t> windows[]
        = { { 576000.0f, 64000 }, { 480000.0f, 160000 }, { 0.0f, 160000 }, { 32000.0f, 160000 } };
    for (std::size_t w = 0; w < 4; ++w) {
        const auto& input = inputs[w + 1];
        const auto [first, filled] = windows[w];
        // Index 1 is checked because a window read from sample 0 has 0 at index 0, which zero
        // padding would also give.
        EXPECT_EQ(input[1], first + 1.0f) << w;
        EXPECT_EQ(input[filled - 1], first + static_cast<float>(filled - 1)) << w;
        // Only the 4 s window is short; the part past its 64000 samples stays zero.
        if (filled < input.size()) {
            EXPECT_EQ(input[filled], 0.0f) << w;
            EXPECT_EQ(input.back(), 0.0f) << w;
        }
    }
    ASSERT_EQ(results.size(), 4u);
    EXPECT_THAT(std::vector<std::int64_t>(
                    { results[0].chunkIndex, results[1].chunkIndex, results[2].chunkIndex, results[3].chunkIndex }),
        ElementsAre(1, 3, 4, 6));
    // results[1] is chunk 3: its NaN offset is timed as 30 s, and it ends at 30 + 0.02 × 589 =
    // 41.78.
    EXPECT_DOUBLE_EQ(results[1].startTime, 30.0);
    EXPECT_DOUBLE_EQ(results[1].endTime, 30.0 + 0.02 * 589);
    // The reported start keeps the negative offset even though reading was clamped to sample 0.
    EXPECT_DOUBLE_EQ(results[2].startTime, -0.5);
    // A zero frame duration is replaced by 10 s / 589 frames, so chunk 6 ends at 2 + 10 = 12 s.
    EXPECT_DOUBLE_EQ(results[3].endTime, 2.0 + 10.0 / 589.0 * 589);
    // The embedding is the model's own answer and rho its PLDA projection.
    EXPECT_EQ(results[1].embedding256[0], 480000.0f);
    EXPECT_EQ(results[1].rho128, Murmuro::testing::scriptedOfflineRho(results[1].embedding256));
}

TEST(OfflineEmbeddingLoop, ChoosesEachSpeakersMask)
{
    // 589 frames of 0.02 s; 1 s of activity needs 50 overlap-free frames.
    auto config = OfflineDiarizerConfig::defaultConfig();
    // Speaker 0 has no active frames and counts as an empty mask. Speaker 1's frames 300–309 all
    // lie inside speaker 2's 250–400, so with overlap excluded it has no clean frame and falls
    // back to its full mask. Speaker 2 keeps 50 + 91 = 141 clean frames, so the mean is (10 + 141)
    // / 2 = 75.5. When overlap is kept, speaker 2 has all 151 frames, giving (10 + 151) / 2 =
    // 80.5.
    const struct {
        const char* name;
        bool excludeOverlap;
        std::vector<std::vector<std::size_t>> active;
        std::vector<std::int64_t> speakers; // those that give an embedding
        std::vector<double> overlapWeight; // their chosen weight on frame 300
        std::string summary;
    } cases[] = {
        { "silent speaker 0, overlapped speaker 1", true, { {}, frameRange(300, 309), frameRange(250, 400) }, { 1, 2 },
            { 1.0, 0.0 }, "Embedding masks generated: 2 (meanActiveFrames=75.50, fallbackMasks=1, emptyMasks=1)" },
        { "overlap kept", false, { {}, frameRange(300, 309), frameRange(250, 400) }, { 1, 2 }, { 1.0, 1.0 },
            // Still a fallback: 10 frames are below the minimum.
            "Embedding masks generated: 2 (meanActiveFrames=80.50, fallbackMasks=1, emptyMasks=1)" },
    };
    for (const auto& c : cases) {
        // The config is shared across cases, so each case sets the flag itself.
        config.embedding.excludeOverlap = c.excludeOverlap;
        SystemLogRecorder log("OfflineEmbedding");
        ScriptedOfflineEmbeddingModels models;
        const auto results
            = extract(models.extractor(config), rampSamples(160000), { chunkAt(0, 0.0, weightsOf(589, c.active)) });
        ASSERT_EQ(results.size(), c.speakers.size()) << c.name;
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].speakerIndex, c.speakers[i]) << c.name;
            EXPECT_EQ(results[i].frameWeights[300], c.overlapWeight[i]) << c.name;
        }
        EXPECT_THAT(log.messages(), Contains(c.summary)) << c.name;
    }
}

TEST(OfflineEmbeddingLoop, AMaskMustReachTheMinimumFrameCountWithoutOverlap)
{
    // ⌈1.0 / 0.016875⌉ = ⌈59.26⌉ = 60 frames. Speaker 0 has `clean` frames of
    // its own and frames 400–409 shared with speaker 1.
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.embedding.minSegmentDurationSeconds = 1.0;
    // With 59 clean frames the mask falls back to the full one: frame 405 keeps weight 1 and the
    // mask ends at frame 409. With 60 it uses the clean mask, which ends at frame 59 and has 0 on
    // the shared frames.
    for (const auto& [clean, fallsBack] : { std::pair { 59, true }, std::pair { 60, false } }) {
        std::vector<std::size_t> speaker0 = frameRange(0, static_cast<std::size_t>(clean - 1));
        for (std::size_t f = 400; f < 410; ++f) {
            speaker0.push_back(f);
        }
        ScriptedOfflineEmbeddingModels models;
        const auto results = extract(models.extractor(config), rampSamples(160000),
            { chunkAt(0, 0.0, weightsOf(589, { speaker0, frameRange(400, 409) }), 0.016875) });
        // Speaker 1's ten frames are all shared, so it also yields an embedding, through its
        // fallback mask.
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].frameWeights[405], fallsBack ? 1.0f : 0.0f) << clean;
        EXPECT_EQ(results[0].endFrame, fallsBack ? 409 : clean - 1) << clean;
    }
}

TEST(OfflineEmbeddingLoop, TimesComeFromTheFirstAndLastActiveFrames)
{
    FrameMatrix weights = weightsOf(589, { frameRange(10, 20), {} });
    // Speaker 1 is never above 0.001 but sums above 0.
    for (std::size_t f = 0; f < 589; ++f) {
        weights(f, 1) = 0.0005f;
    }
    ScriptedOfflineEmbeddingModels models;
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.embedding.minSegmentDurationSeconds = 0;
    const auto results = extract(models.extractor(config), rampSamples(160000), { chunkAt(0, 2.0, weights, 0.02) });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].startFrame, 10);
    EXPECT_EQ(results[0].endFrame, 20);
    // The start is 2 + 10 × 0.02 = 2.2, and the end uses one past the last active frame: 2 + 21 ×
    // 0.02 = 2.42.
    EXPECT_DOUBLE_EQ(results[0].startTime, 2.2);
    EXPECT_DOUBLE_EQ(results[0].endTime, 2.42);
    // With no frame above the activity threshold, both frame bounds stay 0, and the end is 2 + 1 ×
    // 0.02 = 2.02.
    EXPECT_EQ(results[1].startFrame, 0);
    EXPECT_EQ(results[1].endFrame, 0);
    EXPECT_DOUBLE_EQ(results[1].endTime, 2.02);
}

TEST(OfflineEmbeddingLoop, BatchesFbankAndPldaByTheModelBatchLimit)
{
    const struct {
        int windows;
        std::int64_t batchSize;
        std::vector<std::int64_t> rhoBatches; // warm-ups included
        std::string batches;
    } cases[] = {
        { 32, 32, { 1, 32 }, "batches(fbank=1, plda=1)" },
        { 33, 32, { 1, 32, 1, 1 }, "batches(fbank=2, plda=2)" },
        { 70, 32, { 1, 32, 1, 32, 1, 6 }, "batches(fbank=3, plda=3)" },
        { 5, 2, { 1, 2, 1, 2, 1, 1 }, "batches(fbank=3, plda=3)" },
    };
    for (const auto& c : cases) {
        auto config = tinyWindowConfig();
        config.embedding.batchSize = c.batchSize;
        ScriptedOfflineEmbeddingModels models({ 1, 1, 16 }, { 1, 4 });
        std::vector<SegmentationChunk> chunks;
        for (int i = 0; i < c.windows; ++i) {
            // At 16 samples per second, chunk i starts at sample 4i. Its 4 frames of 0.25 s fill
            // one 1 s window, and the last of 70 windows ends at 276 + 16 = 292, inside the 400
            // samples.
            chunks.push_back(chunkAt(i, i * 0.25, weightsOf(4, { frameRange(0, 3) }), 0.25));
        }
        ::testing::internal::CaptureStderr();
        const auto results = extract(models.extractor(config), rampSamples(400), std::move(chunks));
        const std::string errorOutput = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(results.size(), static_cast<std::size_t>(c.windows)) << c.windows;
        for (int i = 0; i < c.windows; ++i) {
            EXPECT_EQ(results[static_cast<std::size_t>(i)].chunkIndex, i);
            // Window i starts at sample 4 i: its FBANK features came with it.
            EXPECT_EQ(results[static_cast<std::size_t>(i)].embedding256[0], static_cast<float>(4 * i));
        }
        EXPECT_EQ(models.rhoBatches(), c.rhoBatches) << c.windows;
        // FBANK predictions are one per window plus the warm-up, while the profiling line counts
        // batches.
        EXPECT_EQ(models.fbank->predictionCount(), c.windows + 1) << c.windows;
        EXPECT_THAT(errorOutput, HasSubstr("[Profiling] Embedding timings: fbankTotal=")) << c.windows;
        EXPECT_THAT(errorOutput, HasSubstr(c.batches + "\n")) << c.windows;
    }
}

TEST(OfflineEmbeddingLoop, MasksOfAnotherLengthAreResampledToTheModelsFrames)
{
    ScriptedOfflineEmbeddingModels models({ 1, 1, 16 }, { 1, 4 });
    FrameMatrix weights(2, 1);
    weights(0, 0) = 0.2f;
    weights(1, 0) = 1.0f;
    const auto results
        = extract(models.extractor(tinyWindowConfig()), rampSamples(16), { chunkAt(0, 0.0, weights, 0.5) });
    ASSERT_EQ(results.size(), 1u);
    // The result keeps the chunk's own 2 frames; only the model input is resampled to 4. It
    // becomes 0.75 × 0.2 + 0.25 × 1 = 0.4 and 0.25 × 0.2 + 0.75 × 1 = 0.8 between the ends.
    EXPECT_THAT(results[0].frameWeights, ElementsAre(0.2f, 1.0f));
    EXPECT_THAT(models.weightInputs().back(), ElementsAre(0.2f, 0.4f, 0.8f, 1.0f));
}

TEST(OfflineEmbeddingLoop, InterpolationCoefficients)
{
    const float a = 3.0f;
    const float b = 7.0f;
    EXPECT_THAT(InterpolationCoefficients(2, 4).interpolate(std::vector<float> { a, b }),
        ElementsAre(a, 0.75f * a + 0.25f * b, 0.25f * a + 0.75f * b, b));
    EXPECT_THAT(InterpolationCoefficients(1, 3).interpolate(std::vector<float> { a }), ElementsAre(a, a, a));
    // Shrinking 4 values to 2 gives 1.5 and 3.5, midway within each pair.
    EXPECT_THAT(
        InterpolationCoefficients(4, 2).interpolate(std::vector<float> { 1, 2, 3, 4 }), ElementsAre(1.5f, 3.5f));
    EXPECT_TRUE(InterpolationCoefficients(2, 4).interpolate({}).empty());

    const InterpolationCoefficients coefficients(3, 5);
    EXPECT_EQ(coefficients.maxSourceIndex, 2);
    // Coefficients built for 3 source values refuse a 2-value input as a processing failure, while
    // an empty input simply gives an empty result.
    const auto error = offlineDiarizationErrorThrownBy([&] { coefficients.interpolate(std::vector<float> { 1, 2 }); });
    EXPECT_EQ(error.kind(), Kind::processingFailed);
    // A zero source or target length is refused when the coefficients are built, not when they are
    // used.
    EXPECT_THROW(InterpolationCoefficients(0, 4), std::invalid_argument);
    EXPECT_THROW(InterpolationCoefficients(4, 0), std::invalid_argument);
}

TEST(OfflineEmbeddingLoop, WithoutUsableMasksNothingIsReturned)
{
    // An empty sequence still warms up; it writes no timing line.
    {
        SystemLogRecorder log("OfflineEmbedding");
        ScriptedOfflineEmbeddingModels models;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(extract(models.extractor(OfflineDiarizerConfig::defaultConfig()), rampSamples(10), {}).empty());
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("[Profiling]")));
        // Both warm-up predictions ran even though there were no chunks.
        EXPECT_EQ(models.fbank->predictionCount(), 1);
        EXPECT_EQ(models.embedding->predictionCount(), 1);
        EXPECT_THAT(log.messages(), Contains("Embedding extractor produced no valid speaker masks"));
    }
    // A silent window is read and evaluated: its timing line divides by no
    // valid mask and prints 0.
    SystemLogRecorder log("OfflineEmbedding");
    ScriptedOfflineEmbeddingModels models;
    ::testing::internal::CaptureStderr();
    // All weights are zero, so the window is read and sent through FBANK but yields no mask, and
    // PLDA never runs.
    EXPECT_TRUE(extract(models.extractor(OfflineDiarizerConfig::defaultConfig()), rampSamples(10),
        { chunkAt(0, 0.0, FrameMatrix(589, 3)) })
                    .empty());
    const std::string errorOutput = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(errorOutput,
        HasSubstr("ms), resampleTotal=0.00ms (perValid=0.000ms), embeddingTotal=0.00ms "
                  "(perValid=0.000ms), pldaTotal=0.00ms (perValid=0.000ms), batches(fbank=1, plda=0)\n"));
    EXPECT_THAT(log.messages(), Contains("Embedding extractor produced no valid speaker masks"));
    EXPECT_THAT(log.messages(), Contains(StartsWith("Embedding timings: fbankTotal=")));
}

TEST(OfflineEmbeddingLoop, TheArrayFormFeedsEveryWindowThatHasWeights)
{
    const FrameMatrix active = weightsOf(589, { frameRange(0, 588) });
    // Chunk 1's weights are empty, so only chunks 0 and 2 give results. Chunk 0 takes its 1.0 s
    // offset from the output, and chunk 2 starts at 20 × 16000 = 320000.
    SegmentationOutput segmentation { {}, { active, FrameMatrix {}, active }, 3, 589, 3, { 1.0 }, 0.02 };
    ScriptedOfflineEmbeddingModels models;
    const auto extractor = models.extractor(OfflineDiarizerConfig::defaultConfig());
    const auto results = extractor.extractEmbeddings(rampSamples(640000), segmentation);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].chunkIndex, 0);
    EXPECT_DOUBLE_EQ(results[0].startTime, 1.0);
    // Index 2 has no offset of its own: 2 × 10 s.
    EXPECT_EQ(results[1].chunkIndex, 2);
    EXPECT_DOUBLE_EQ(results[1].startTime, 20.0);
    EXPECT_EQ(results[1].embedding256[0], 320000.0f);

    // A count beyond the windows stops at the windows.
    segmentation.numChunks = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(extractor.extractEmbeddings(rampSamples(640000), segmentation).size(), 2u);
    // A negative count is refused before any window is read, and the message carries the value.
    segmentation.numChunks = -1;
    EXPECT_EQ(
        offlineDiarizationErrorThrownBy([&] { extractor.extractEmbeddings(rampSamples(10), segmentation); }).detail(),
        "Segmentation output has a negative chunk count: -1");
}

TEST(OfflineEmbeddingLoop, ReadsEmbeddingsByTheirElementType)
{
    ScriptedOfflineEmbeddingModels models;
    // 0.5 and -2.0 are exact in float16, so reading by element type must give them back unchanged.
    MultiArray half({ 1, 256 }, DataType::float16);
    half.setValue(0, 0.5);
    half.setValue(255, -2.0);
    models.embedding = std::make_shared<ScriptedModel>(
        [&](const auto&) {
            return FeatureMap { { "embedding", FeatureValue::withMultiArray(half) } };
        },
        Platform::ml::ModelConfiguration {}, models.embedding->modelDescription());
    const auto results = extract(models.extractor(OfflineDiarizerConfig::defaultConfig()), rampSamples(10),
        { chunkAt(0, 0.0, weightsOf(589, { frameRange(0, 99) })) });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].embedding256.front(), 0.5f);
    EXPECT_EQ(results[0].embedding256.back(), -2.0f);

    // The length is PLDA's to check.
    const auto short192 = ScriptedModel::filledArray({ 1, 192 }, 1.0);
    models.embedding = std::make_shared<ScriptedModel>(
        [&](const auto&) {
            return FeatureMap { { "embedding", FeatureValue::withMultiArray(short192) } };
        },
        Platform::ml::ModelConfiguration {}, models.embedding->modelDescription());
    const auto error = offlineDiarizationErrorThrownBy([&] {
        extract(models.extractor(OfflineDiarizerConfig::defaultConfig()), rampSamples(10),
            { chunkAt(0, 0.0, weightsOf(589, { frameRange(0, 99) })) });
    });
    // The 192 values pass embedding reading and are refused at the PLDA step as an invalid
    // configuration.
    EXPECT_EQ(error.errorDescription(), "Invalid configuration: Expected 256-dim embeddings, got 192");
}

TEST(OfflineEmbeddingLoop, KeepsTheMaskBuffersPooledByTheirSize)
{
    ScriptedOfflineEmbeddingModels models;
    const auto extractor = models.extractor(OfflineDiarizerConfig::defaultConfig());
    // Speaker 1 is active on frames 5 and 6 at 0.5. So the 589×3 row-major buffer holds 0.5 at
    // (5,1) and 0 at (5,0), and the 3×589 transposed buffer holds it at (1,6).
    const FrameMatrix weights = weightsOf(589, { { 3 }, { 5, 6 }, { 7 } }, 0.5f);
    extract(extractor, rampSamples(10), { chunkAt(0, 0.0, weights) });
    auto& pool = *extractor.memoryOptimizer();
    // The pool hands back the buffer stored under this name and shape, which still holds the masks
    // of the last chunk evaluated.
    const auto rowMajor = pool.getPooledBuffer("offline_embedding_row_major_589_3", { 589, 3 }, DataType::float32);
    const auto transposed = pool.getPooledBuffer("offline_embedding_transposed_3_589", { 3, 589 }, DataType::float32);
    EXPECT_EQ(rowMajor.value({ 5, 1 }), 0.5);
    EXPECT_EQ(rowMajor.value({ 5, 0 }), 0.0);
    EXPECT_EQ(transposed.value({ 1, 6 }), 0.5);
    EXPECT_EQ(transposed.value({ 2, 7 }), 0.5);
}

TEST(OfflineEmbeddingLoop, Failures)
{
    const auto config = OfflineDiarizerConfig::defaultConfig();
    const auto oneWindow = [] { return std::vector { chunkAt(0, 0.0, weightsOf(589, { frameRange(0, 99) })) }; };

    ScriptedOfflineEmbeddingModels cancelled;
    Platform::CancellationSource source;
    source.cancel();
    // The token is cancelled before the call, yet the warm-up still runs; the cancellation is
    // thrown before any window is evaluated.
    EXPECT_THROW(extract(cancelled.extractor(config), rampSamples(10), oneWindow(), source.token()),
        Platform::CancellationError);
    EXPECT_EQ(cancelled.fbank->predictionCount(), 1); // the warm-up only

    // Cancelled while it waits on a channel that stays open: a cancellation,
    // not an empty result.
    ScriptedOfflineEmbeddingModels waiting;
    Platform::CancellationSource waitCancelled;
    const Channel::Sender openSender;
    std::jthread canceller([&] {
        // Waiting for the warm-up to begin makes the cancel land while the extractor waits for a
        // chunk that never comes.
        while (waiting.fbank->predictionCount() == 0) {
            std::this_thread::yield();
        }
        waitCancelled.cancel();
    });
    EXPECT_THROW(waiting.extractor(config).extractEmbeddings(
                     Murmuro::ArrayAudioSampleSource(rampSamples(10)), openSender.receiver(), waitCancelled.token()),
        Platform::CancellationError);
    canceller.join();
    EXPECT_EQ(waiting.fbank->predictionCount(), 1); // the warm-up only

    ScriptedOfflineEmbeddingModels failing;
    const Channel::Sender sender;
    const auto receiver = sender.receiver();
    sender.yield(oneWindow().front());
    // Finishing with an error after a queued chunk makes the run fail with that same exception and
    // message, rather than return what it had.
    sender.finish(std::make_exception_ptr(std::runtime_error("segmentation broke")));
    EXPECT_THROW(
        {
            try {
                failing.extractor(config).extractEmbeddings(Murmuro::ArrayAudioSampleSource(rampSamples(10)), receiver);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "segmentation broke");
                throw;
            }
        },
        std::runtime_error);

    ScriptedOfflineEmbeddingModels farAway;
    const auto error = offlineDiarizationErrorThrownBy(
        [&] { extract(farAway.extractor(config), rampSamples(10), { chunkAt(4, 1e300, weightsOf(589, { { 1 } })) }); });
    EXPECT_EQ(error.detail(), "Chunk 4 starts outside the 64-bit sample range");

    // A missing output fails the warm-up, which is only logged, then the run.
    SystemLogRecorder log("OfflineEmbedding");
    ScriptedOfflineEmbeddingModels silent;
    // FBANK returns no outputs, so the warm-up fails and is only logged, and then the first real
    // batch fails with the same detail.
    silent.fbank = std::make_shared<ScriptedModel>([](const auto&) { return FeatureMap {}; },
        Platform::ml::ModelConfiguration {}, silent.fbank->modelDescription());
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] {
        extract(silent.extractor(config), rampSamples(10), oneWindow());
    }).detail(),
        "FBANK model missing fbank_features output at batch index 0");
    EXPECT_THAT(log.messages(),
        Contains("Embedding warmup skipped due to error: Processing failed: FBANK model "
                 "missing fbank_features output at batch index 0"));

    ScriptedOfflineEmbeddingModels mute;
    // The embedding model returns no outputs, so the failure is reported once FBANK features reach
    // it.
    mute.embedding = std::make_shared<ScriptedModel>([](const auto&) { return FeatureMap {}; },
        Platform::ml::ModelConfiguration {}, mute.embedding->modelDescription());
    EXPECT_EQ(offlineDiarizationErrorThrownBy([&] {
        extract(mute.extractor(config), rampSamples(10), oneWindow());
    }).detail(),
        "Embedding model missing embedding output");
}

} // namespace offline_embedding_loop_tests
