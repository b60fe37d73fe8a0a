/*
 * Exercises OfflineSegmentationProcessor::process against scripted segmentation models and
 * compares what it produces with values worked out by hand. A ramp source marks each sample with
 * its position plus one, so any zero in a window can only be padding. CountingSource records each
 * range the processor reads. EchoSegmentation records each input array and splits it into
 * per-window rows; its first prediction is the warm-up, so window i sits at rows[i + 1].
 * tinyWindows shrinks a window to 16 samples, so a short ramp yields dozens of windows and more
 * than one batch.
 */
#include "Murmuro/offline-diarization/OfflineSegmentationProcessor.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/testing/OfflineDiarizationErrorThrown.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace offline_segmentation_tests {

using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineSegmentationProcessor;
using Murmuro::SegmentationChunk;
using Murmuro::SegmentationChunkContinuation;
using Murmuro::SegmentationOutput;
using Murmuro::testing::offlineDiarizationErrorThrownBy;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::SystemLogRecorder;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = Murmuro::OfflineDiarizationErrorKind;

// Stands for the log of a zero probability, both in built scores and in expected logProbs.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// x[i] = i + 1, exact in float up to 2^24: a row shows which samples it
// got, and no sample is mistaken for padding.
std::vector<float> ramp(std::int64_t count)
{
    // Starting the ramp at 1 instead of 0 means a real sample can never equal the zero padding:
    // count 3 gives {1, 2, 3}.
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), 1.0f);
    return samples;
}

// A ramp source that notes every read.
class CountingSource : public Murmuro::StreamingAudioSampleSource {
public:
    // Wraps an array of ramp samples and adds no behaviour beyond logging each copy request.
    explicit CountingSource(std::int64_t count)
        : source_(ramp(count))
    {
    }

    std::int64_t sampleCount() const override { return source_.sampleCount(); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        // Each read is logged as (offset, count) before it is served, and in call order, so a test
        // can compare the whole sequence. The list is mutable because copySamples is const.
        reads.emplace_back(offset, count);
        source_.copySamples(destination, offset, count);
    }

    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads;

private:
    Murmuro::ArrayAudioSampleSource source_;
};

// Scores of `frames` frames per window, all won by class 1, unless a test
// gives its own output.
FeatureMap oneClassScores(std::int64_t batch, std::int64_t frames)
{
    // Shape [batch, frames, 8] with every other score left at 0, so class 1 at 5.0 wins every
    // frame of every window.
    MultiArray scores({ batch, frames, 8 }, DataType::float32);
    for (std::int64_t b = 0; b < batch; ++b) {
        for (std::int64_t f = 0; f < frames; ++f) {
            scores.setValue({ b, f, 1 }, 5.0);
        }
    }
    // The processor reads the array under the key "segments" in the normal case;
    // OutputShapesAndNames also tries other keys.
    return { { "segments", FeatureValue::withMultiArray(scores) } };
}

// Echoes what the segmentation model is given: every prediction's input
// array (the warm-up's first) and a copy of its rows.
class EchoSegmentation {
public:
    using Output = std::function<FeatureMap(std::int64_t batch)>;

    // By default each window gets two frames won by class 1, enough for tests that only check
    // which windows were sent.
    explicit EchoSegmentation(Output output = [](std::int64_t batch) { return oneClassScores(batch, 2); })
        : model_(std::make_shared<ScriptedModel>([this, output](const Platform::ml::FeatureProvider& input) {
            const MultiArray audio = input.featureValue("audio")->multiArrayValue();
            inputs.push_back(audio);
            // The audio array is [batch, 1, length]. For example, the 80 s test sends shape [32,
            // 1, 160000], which gives 32 rows of 160000 values.
            const std::int64_t batch = audio.shape()[0];
            const std::int64_t length = audio.shape()[2];
            // Only the first batch * length values are read, which are exactly the rows of a
            // tightly packed [batch, 1, length] array.
            const std::vector<float> values = audio.leadingFloats(batch * length);
            for (std::int64_t b = 0; b < batch; ++b) {
                rows.emplace_back(values.begin() + b * length, values.begin() + (b + 1) * length);
            }
            return output(batch);
        }))
    {
    }

    const ScriptedModel& model() const { return *model_; }
    // The count includes the warm-up prediction, so one batch gives 2.
    int predictions() const { return model_->predictionCount(); }

    std::vector<MultiArray> inputs;
    std::vector<std::vector<float>> rows;

private:
    std::shared_ptr<ScriptedModel> model_;
};

// 1 s windows at 16 Hz: 16 samples a window and a step of 3.
OfflineDiarizerConfig tinyWindows()
{
    // Only the window length and sample rate change; the step ratio stays at its default. With a
    // 16-sample window that gives the step of 3 used below (34 windows over 100 samples).
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.segmentation.windowDurationSeconds = 1.0;
    config.segmentation.sampleRate = 16;
    return config;
}

// What a window starting at `offset` of a ramp of `total` samples holds.
std::vector<float> rampWindow(std::int64_t offset, std::int64_t length, std::int64_t total)
{
    std::vector<float> window(static_cast<std::size_t>(length), 0.0f);
    // Copies only the samples before total, so the tail stays zero. For example, offset 192000
    // with total 200000 holds 192001 … 200000 followed by 152000 zeros.
    for (std::int64_t j = 0; j < length && offset + j < total; ++j) {
        window[static_cast<std::size_t>(j)] = static_cast<float>(offset + j + 1);
    }
    return window;
}

TEST(OfflineSegmentationProcessor, AnEmptySourceFailsBeforeAnythingRuns)
{
    SystemLogRecorder log("OfflineSegmentation");
    EchoSegmentation model;
    // The error comes before the warm-up and before any log line, so the model is never called.
    const auto error = offlineDiarizationErrorThrownBy([&] {
        OfflineSegmentationProcessor().process(
            Murmuro::ArrayAudioSampleSource({}), model.model(), OfflineDiarizerConfig::defaultConfig());
    });
    EXPECT_EQ(error.kind(), Kind::noSpeechDetected);
    EXPECT_EQ(model.predictions(), 0);
    EXPECT_TRUE(log.lines().empty());
}

// Windows start at 0, S, 2S, ... below the total; each holds its ramp
// samples then zeros. Consecutive windows read only their S new samples.
TEST(OfflineSegmentationProcessor, WindowsCoverTheRecordingAndSlide)
{
    // Each case lists the expected window offsets in samples and the exact reads from the source.
    // The default window is 160000 samples at 16000 Hz, and the step is stepRatio × 160000: 0.2
    // gives 32000.
    const struct {
        const char* name;
        std::int64_t total;
        double stepRatio;
        std::vector<std::int64_t> offsets;
        std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    } cases[] = {
        { "one sample", 1, 0.2, { 0 }, { { 0, 1 } } },
        { "exactly one window", 160000, 0.2, { 0, 32000, 64000, 96000, 128000 },
            // After the first window every read starts past the end: nothing to read.
            { { 0, 160000 } } },
        { "sliding reads", 200000, 0.2, { 0, 32000, 64000, 96000, 128000, 160000, 192000 },
            { { 0, 160000 }, { 160000, 32000 }, { 192000, 8000 } } },
        { "a whole-window step reads fresh", 400000, 1.0, { 0, 160000, 320000 },
            { { 0, 160000 }, { 160000, 160000 }, { 320000, 80000 } } },
    };
    for (const auto& c : cases) {
        auto config = OfflineDiarizerConfig::defaultConfig();
        config.segmentation.stepRatio = c.stepRatio;
        // A fresh source and model per case, so reads and rows hold only this case's calls.
        const CountingSource source(c.total);
        EchoSegmentation model;
        const SegmentationOutput output = OfflineSegmentationProcessor().process(source, model.model(), config);

        std::vector<double> seconds;
        // One extra row for the warm-up, which always comes first.
        ASSERT_EQ(model.rows.size(), c.offsets.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            // Window i is row i + 1 and holds the ramp from its offset, zero-padded past the end
            // of the recording.
            EXPECT_EQ(model.rows[i + 1], rampWindow(c.offsets[i], 160000, c.total)) << c.name << " window " << i;
            // chunkOffsets are in seconds at 16000 Hz, so offset 32000 becomes 2.0.
            seconds.push_back(static_cast<double>(c.offsets[i]) / 16000.0);
        }
        EXPECT_EQ(model.rows.front(), std::vector<float>(160000, 0.0f)) << c.name << ": the warm-up is silent";
        EXPECT_EQ(output.chunkOffsets, seconds) << c.name;
        EXPECT_EQ(output.numChunks, static_cast<std::int64_t>(c.offsets.size())) << c.name;
        // In "sliding reads", the window at 32000 needs only samples 160000 to 191999, and the one
        // at 64000 gets the last 8000. Later windows reuse samples already read and cause no
        // reads.
        EXPECT_EQ(source.reads, c.reads) << c.name;
    }
}

TEST(OfflineSegmentationProcessor, EightySecondsTakeABatchOf32AndOneOf8)
{
    // 80 s at 16000 Hz. With a step of 32000 there are 40 offsets, from 0 to 1248000, and these
    // fill one batch of 32 and one of 8.
    const std::int64_t total = 1280000;
    const Murmuro::ArrayAudioSampleSource source(ramp(total));
    EchoSegmentation model;
    std::vector<std::int64_t> delivered;
    const OfflineSegmentationProcessor processor;
    const auto output = processor.process(
        source, model.model(), OfflineDiarizerConfig::defaultConfig(), [&](const SegmentationChunk& chunk) {
            // The handler is called once per window, in index order 0 … 39, across both batches.
            delivered.push_back(chunk.chunkIndex);
            return SegmentationChunkContinuation::proceed;
        });

    // The warm-up [1, 1, 160000] comes first, then the two batches.
    ASSERT_EQ(model.inputs.size(), 3u);
    EXPECT_THAT(model.inputs[1].shape(), ElementsAre(32, 1, 160000));
    EXPECT_THAT(model.inputs[2].shape(), ElementsAre(8, 1, 160000));
    std::vector<std::int64_t> indices(40);
    std::iota(indices.begin(), indices.end(), 0);
    EXPECT_EQ(delivered, indices);
    EXPECT_EQ(output.numChunks, 40);
    ASSERT_EQ(model.rows.size(), 41u);
    for (std::int64_t i = 0; i < 40; ++i) {
        EXPECT_EQ(model.rows[static_cast<std::size_t>(i + 1)], rampWindow(i * 32000, 160000, total)) << i;
    }
    // The batch arrays stay pooled under their keys for the next call.
    auto& pool = *processor.memoryOptimizer();
    const auto full
        = pool.getPooledBuffer("offline_segmentation_audio_32_160000", { 32, 1, 160000 }, DataType::float32);
    const auto last = pool.getPooledBuffer("offline_segmentation_audio_8_160000", { 8, 1, 160000 }, DataType::float32);
    EXPECT_EQ(full.dataPointer(), model.inputs[1].dataPointer());
    EXPECT_EQ(last.dataPointer(), model.inputs[2].dataPointer());
    const auto warmup = pool.getPooledBuffer("offline_segmentation_warmup_160000", { 1, 1, 160000 }, DataType::float32);
    EXPECT_EQ(warmup.dataPointer(), model.inputs[0].dataPointer());
}

TEST(OfflineSegmentationProcessor, AHandlerThatSaysStopHearsNoMoreButTheOutputIsWhole)
{
    // 100 samples with windows of 16 and a step of 3 give offsets 0, 3, …, 99, which is 34
    // windows.
    const Murmuro::ArrayAudioSampleSource source(ramp(100));
    EchoSegmentation model;
    int calls = 0;
    const auto output
        = OfflineSegmentationProcessor().process(source, model.model(), tinyWindows(), [&](const SegmentationChunk&) {
              ++calls;
              return SegmentationChunkContinuation::stop;
          });
    // A stop answer silences the handler only; decoding still covers all 34 windows.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(output.numChunks, 34);
    EXPECT_EQ(output.speakerWeights.size(), 34u);
}

TEST(OfflineSegmentationProcessor, CancellationIsCheckedBeforeEachBatch)
{
    const Murmuro::ArrayAudioSampleSource source(ramp(100));
    EchoSegmentation model;
    Platform::CancellationSource cancellation;
    int calls = 0;
    EXPECT_THROW(OfflineSegmentationProcessor().process(
                     source, model.model(), tinyWindows(),
                     [&](const SegmentationChunk&) {
                         ++calls;
                         // Cancelling on the first chunk does not stop the other 31 deliveries of
                         // that batch, because the token is checked only before a batch starts.
                         cancellation.cancel();
                         return SegmentationChunkContinuation::proceed;
                     },
                     cancellation.token()),
        Platform::CancellationError);
    // The first batch of 32 was decoded and delivered; the second never ran.
    EXPECT_EQ(calls, 32);
    // 2 = the warm-up plus the first batch; the second batch of 2 never runs.
    EXPECT_EQ(model.predictions(), 2);
}

// Scores ln p for the probabilities of each frame (−infinity for 0), in one
// window [1, frames, classes].
FeatureMap logProbabilityScores(const std::vector<std::vector<float>>& frames)
{
    // The class count comes from the first frame, so every frame must have the same length.
    const auto classes = static_cast<std::int64_t>(frames.front().size());
    MultiArray scores({ 1, static_cast<std::int64_t>(frames.size()), classes }, DataType::float32);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (std::size_t c = 0; c < frames[f].size(); ++c) {
            scores.setValue({ 0, static_cast<std::int64_t>(f), static_cast<std::int64_t>(c) },
                frames[f][c] > 0 ? std::log(frames[f][c]) : minusInfinity);
        }
    }
    return { { "segments", FeatureValue::withMultiArray(scores) } };
}

TEST(OfflineSegmentationProcessor, DecodesPowersetProbabilitiesIntoSpeakerActivityAndStatistics)
{
    SystemLogRecorder log("OfflineSegmentation");
    // Classes follow the powerset layout confirmed by these tests: 0 is nobody, 1 to 3 are single
    // speakers, 4 is speakers 0 and 1, 5 is 0 and 2, 6 is 1 and 2, and 7 is all three.
    const std::vector<std::vector<float>> frames {
        { 0.04f, 0.96f, 0, 0, 0, 0, 0, 0 }, // speaker 0
        { 0.7f, 0, 0, 0, 0.3f, 0, 0, 0 }, // nobody wins; 0 and 1 at 0.3
        { 0.14f, 0, 0, 0, 0.86f, 0, 0, 0 }, // speakers 0 and 1
    };
    // The same single-window scores answer both the warm-up and the batch.
    EchoSegmentation model([&](std::int64_t) { return logProbabilityScores(frames); });
    ::testing::internal::CaptureStderr();
    const auto output = OfflineSegmentationProcessor().process(
        Murmuro::ArrayAudioSampleSource({ 1.0f }), model.model(), tinyWindows());
    const std::string errorOutput = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(output.numChunks, 1);
    EXPECT_EQ(output.numFrames, 3);
    EXPECT_EQ(output.numSpeakers, 3);
    // One 1 s window split into 3 frames.
    EXPECT_DOUBLE_EQ(output.frameDuration, 1.0 / 3.0);
    const auto& weights = output.speakerWeights.front();
    // A speaker's weight is the sum of the probabilities of every class that contains it. In frame
    // 1 class 4 holds 0.3, so speakers 0 and 1 each get 0.3 even though class 0 wins.
    const float expected[3][3] = { { 0.96f, 0, 0 }, { 0.3f, 0.3f, 0 }, { 0.86f, 0.86f, 0 } };
    for (std::size_t f = 0; f < 3; ++f) {
        for (std::size_t s = 0; s < 3; ++s) {
            EXPECT_NEAR(weights(f, s), expected[f][s], 1e-6) << f << ", " << s;
        }
        EXPECT_NEAR(output.logProbs.front()(f, 0), std::log(frames[f][0]), 1e-6);
        EXPECT_EQ(output.logProbs.front()(f, 7), minusInfinity);
    }
    const auto messages = log.messages();
    // The counts come from the winning class of each frame: class 1, then class 0, then class 4,
    // which gives [2, 1, 0] and 2 speech frames. avgNonSpeechProb = (0.04 + 0.7 + 0.14) / 3 ≈
    // 0.293. speechSeconds = 2 × 1/3. The winners on speech frames are 0.96 and 0.86, with mean
    // 0.91. The class-0 mean on those frames is (0.04 + 0.14) / 2 = 0.09.
    EXPECT_THAT(messages,
        ::testing::IsSupersetOf({
            "Offline segmentation: chunkSize=16, stepSize=3, totalSamples=1",
            "Chunk 0 speaker frame counts: [2, 1, 0]",
            "Segmentation histogram: speechFrames=2 totalFrames=3 speechRatio=0.667 avgNonSpeechProb=0.293",
            "Segmentation mask speech frames = 2 / 3 (ratio=0.667, speechSeconds≈0.7s)",
            "Winning speaker probability stats: count=2.0, avg=0.910, min=0.860, max=0.960",
            "Winning probability distribution ≥0.500:2, ≥0.700:2, ≥0.800:2, ≥0.900:1, ≥0.950:1, ≥0.980:0, "
            "≥0.990:0, ≥0.995:0, ≥0.999:0",
            "Empty-class probability on speech frames: avg=0.090",
        }));
    // The timing summary is logged last and also written to stderr with a "[Profiling]" prefix.
    EXPECT_THAT(messages.back(), StartsWith("Segmentation timings: windows=1 prepareTotal="));
    EXPECT_THAT(errorOutput, HasSubstr("[Profiling] Segmentation timings: windows=1 prepareTotal="));
    EXPECT_THAT(errorOutput, HasSubstr("ms (perWindow="));
}

TEST(OfflineSegmentationProcessor, ClassCountsOtherThanEight)
{
    SystemLogRecorder log("OfflineSegmentation");
    // 7 classes: probabilities are padded with a zero class 7.
    EchoSegmentation seven([](std::int64_t) {
        return logProbabilityScores({ { 0.1f, 0.2f, 0.3f, 0.1f, 0.1f, 0.1f, 0.1f } });
    });
    // logProbs keep the model's own 7 columns, while the weights treat the missing class 7 as 0.
    // So speaker 0 = classes 1, 4 and 5.
    const auto padded = OfflineSegmentationProcessor().process(
        Murmuro::ArrayAudioSampleSource({ 1.0f }), seven.model(), tinyWindows());
    EXPECT_EQ(padded.logProbs.front().columnCount(), 7u);
    const auto weights = padded.speakerWeights.front().frame(0);
    EXPECT_NEAR(weights[0], 0.2f + 0.1f + 0.1f, 1e-6);
    EXPECT_NEAR(weights[1], 0.3f + 0.1f + 0.1f, 1e-6);
    EXPECT_NEAR(weights[2], 0.1f + 0.1f + 0.1f, 1e-6);

    // 9 classes, won by class 8: it counts among the winners as class 7
    // (whose probability it reports), stays out of the histogram, and only
    // the first 8 probabilities make the weights. One error line per batch.
    log.clear();
    EchoSegmentation nine([](std::int64_t) {
        return logProbabilityScores({ { 0.1f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.1f, 0.5f } });
    });
    const auto cut = OfflineSegmentationProcessor().process(
        Murmuro::ArrayAudioSampleSource(ramp(100)), nine.model(), tinyWindows());
    // Each output holds a single window [1, 1, 9]. The processor takes as many chunks as the
    // output has windows, so the 32-window and 2-window batches give one chunk each.
    EXPECT_EQ(cut.numChunks, 2); // one scored window per batch of 32 and of 2
    EXPECT_EQ(cut.logProbs.front().columnCount(), 9u);
    // Class 8 is left out: speaker 0 sums classes 1, 4, 5 and 7.
    EXPECT_NEAR(cut.speakerWeights.front()(0, 0), 0.05f + 0.05f + 0.05f + 0.1f, 1e-6);
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                  "Segmentation model returned 9 classes but only 8 powerset entries available"),
        2);
    EXPECT_THAT(messages, ::testing::Not(::testing::Contains(StartsWith("Segmentation histogram"))));
    // The winner, class 8, is reported with class 7's probability of 0.1, so both windows log
    // 0.100.
    EXPECT_THAT(
        messages, ::testing::Contains("Winning speaker probability stats: count=2.0, avg=0.100, min=0.100, max=0.100"));
}

TEST(OfflineSegmentationProcessor, OutputShapesAndNames)
{
    const Murmuro::ArrayAudioSampleSource source(ramp(9));
    // 9 samples give offsets 0, 3 and 6: three windows, all in one batch.
    const auto config = tinyWindows(); // 3 windows in one batch
    const auto scores = [](MultiArray::Shape shape, const char* name = "segments") {
        return [shape, name](std::int64_t) {
            return FeatureMap { { name, FeatureValue::withMultiArray(ScriptedModel::filledArray(shape, 0.0)) } };
        };
    };
    const struct {
        const char* name;
        EchoSegmentation::Output output;
        std::string failure; // empty: decodes
        std::int64_t chunks;
    } cases[] = {
        { "rank 4", scores({ 1, 3, 4, 8 }), "Unexpected segmentation output shape [1, 3, 4, 8]", 0 },
        { "rank 1", scores({ 8 }), "Unexpected segmentation output shape [8]", 0 },
        { "no classes", scores({ 3, 4, 0 }), "Unexpected segmentation output shape [3, 4, 0]", 0 },
        { "no frames", scores({ 3, 0, 8 }), "Unexpected segmentation output shape [3, 0, 8]", 0 },
        { "rank 2 is one window", scores({ 4, 8 }), "", 1 },
        { "fewer windows than the batch", scores({ 2, 4, 8 }), "", 2 },
        { "another name", scores({ 3, 4, 8 }, "logits"), "", 3 },
        { "log_probs", scores({ 3, 4, 8 }, "log_probs"), "", 3 },
        { "no output", [](std::int64_t) { return FeatureMap {}; },
            "Segmentation model missing expected multiarray output. Available: []", 0 },
        { "no array",
            [](std::int64_t) {
                return FeatureMap { { "a", FeatureValue::withMultiArray({}) },
                    { "b", FeatureValue::withMultiArray({}) } };
            },
            "Segmentation model missing expected multiarray output. Available: [\"a\", \"b\"]", 0 },
    };
    for (const auto& c : cases) {
        EchoSegmentation model(c.output);
        if (c.failure.empty()) {
            const auto output = OfflineSegmentationProcessor().process(source, model.model(), config);
            // The chunk count follows the output, not the batch. A rank-2 output is read as a
            // single window, and [2, 4, 8] yields 2 chunks from 3 windows sent.
            EXPECT_EQ(output.numChunks, c.chunks) << c.name;
            EXPECT_EQ(output.chunkOffsets.size(), static_cast<std::size_t>(c.chunks)) << c.name;
            continue;
        }
        const auto error = offlineDiarizationErrorThrownBy(
            [&] { OfflineSegmentationProcessor().process(source, model.model(), config); });
        // Every rejected output gives processingFailed, and the detail quotes the shape, or the
        // names of the features that were available.
        EXPECT_EQ(error.kind(), Kind::processingFailed) << c.name;
        EXPECT_EQ(error.detail(), c.failure) << c.name;
    }
}

TEST(OfflineSegmentationProcessor, ReadsOutputsThroughTheirTypeAndLayout)
{
    // Half precision, and a transposed [1, 8, 2] view standing for [1, 2, 8].
    MultiArray half({ 1, 2, 8 }, DataType::float16);
    MultiArray storage({ 1, 8, 2 }, DataType::float32);
    // Element (0, f, c) lies at f + 2c in storage, so a frame's 8 classes are 2 floats apart. A
    // reader that assumed a packed layout would mix up frames and classes.
    MultiArray strided(storage.dataPointer(), { 1, 2, 8 }, DataType::float32, { 16, 1, 2 });
    for (std::int64_t f = 0; f < 2; ++f) {
        // 6.0 is exact in float16, so both arrays carry the same scores.
        half.setValue({ 0, f, 2 }, 6.0);
        strided.setValue({ 0, f, 2 }, 6.0);
    }
    for (const MultiArray& scores : { half, strided }) {
        EchoSegmentation model([&](std::int64_t) {
            return FeatureMap { { "segments", FeatureValue::withMultiArray(scores) } };
        });
        const auto output = OfflineSegmentationProcessor().process(
            Murmuro::ArrayAudioSampleSource({ 1.0f }), model.model(), tinyWindows());
        // Speaker 1 is in class 2 and in three classes at e^0.
        EXPECT_NEAR(output.speakerWeights.front()(1, 1), (std::exp(6.0f) + 3.0f) / (std::exp(6.0f) + 7.0f), 1e-5);
        EXPECT_NEAR(output.speakerWeights.front()(1, 0), 1.0f / (std::exp(6.0f) + 7.0f) * 4.0f, 1e-5);
    }
}

TEST(OfflineSegmentationProcessor, AnUndecidedFrameIsNobodysAndHalfEverySpeakers)
{
    SystemLogRecorder log("OfflineSegmentation");
    // Equal scores give each class 1/8. Every speaker appears in 4 classes, so each weight is 0.5.
    // The tie is settled in favour of class 0, so the frame counts as non-speech and no
    // winning-speaker stats are logged.
    EchoSegmentation model([](std::int64_t) {
        return FeatureMap { { "segments",
            FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1, 8 }, 3.0)) } };
    });
    const auto output = OfflineSegmentationProcessor().process(
        Murmuro::ArrayAudioSampleSource({ 1.0f }), model.model(), tinyWindows());
    EXPECT_THAT(output.speakerWeights.front().frame(0),
        ElementsAre(
            ::testing::FloatNear(0.5f, 1e-6f), ::testing::FloatNear(0.5f, 1e-6f), ::testing::FloatNear(0.5f, 1e-6f)));
    const auto messages = log.messages();
    EXPECT_THAT(messages, ::testing::Contains(StartsWith("Segmentation histogram: speechFrames=0 totalFrames=1 ")));
    EXPECT_THAT(messages, ::testing::Not(::testing::Contains(StartsWith("Winning speaker"))));
}

TEST(OfflineSegmentationProcessor, AFailingWarmUpIsOnlyLogged)
{
    const Murmuro::ArrayAudioSampleSource source(ramp(40));
    EchoSegmentation working;
    // A reference run with a model that never fails, to compare against below.
    const auto expected = OfflineSegmentationProcessor().process(source, working.model(), tinyWindows());

    SystemLogRecorder log("OfflineSegmentation");
    bool warmedUp = false;
    const ScriptedModel failingFirst([&](const Platform::ml::FeatureProvider& input) {
        // std::exchange returns false only on the first call, so only the warm-up throws.
        if (!std::exchange(warmedUp, true)) {
            throw std::runtime_error("cold start");
        }
        return oneClassScores(input.featureValue("audio")->multiArrayValue().shape()[0], 2);
    });
    // The failed warm-up changes nothing in the output and leaves exactly one log line.
    EXPECT_EQ(OfflineSegmentationProcessor().process(source, failingFirst, tinyWindows()), expected);
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Segmentation warmup skipped due to error: cold start"), 1);
}

} // namespace offline_segmentation_tests
