/*
 * Tests synthesizeChunk and runChunks, which feed a chunk's ids, attention mask, style row and
 * phases to a Kokoro model and read its audio back. Each test registers a ScriptedModel in the
 * fixture's KokoroModelCache, which stays bound as the Context for the fixture's life. The script
 * records the four inputs' values and shapes under a mutex before returning scripted outputs. The
 * cases cover padding to targetTokens, reuse of pooled input arrays, how many samples are kept per
 * variant, conversion and range logging. They also cover return of rented arrays on failure, and
 * how runChunks throws the first failure and stops chunks still running.
 */
#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/MultiArrayPool.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/PlatformError.h"
#include "Platform/testing/HangGuard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>
#include <stdexcept>

namespace Murmuro::KokoroChunkInferenceTests {
namespace {

using namespace KokoroSynthesizer;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Values run from 0.25 to 0.7495 and repeat every 1000 samples, so the last kept sample identifies
// the cut. For example, index 57599 gives 0.25 + 0.5 * 599 / 1000 = 0.5495.
MultiArray inferenceRamp(std::int64_t count, DataType type = DataType::float32)
{
    MultiArray array({ 1, count }, type);
    for (std::int64_t k = 0; k < count; ++k) {
        array.setValue(k, 0.25 + 0.5 * static_cast<double>(k % 1000) / 1000.0);
    }
    return array;
}

// A one-element int32 array, used as the model's reported audio_length_samples.
MultiArray inferenceScalar(double value)
{
    MultiArray array({ 1 }, DataType::int32);
    array.setValue(std::int64_t { 0 }, value);
    return array;
}

// Flattens the named input into doubles in element order, so tests compare whole arrays, padding
// included.
std::vector<double> inputValues(const Platform::ml::FeatureProvider& input, const std::string& name)
{
    const MultiArray& array = input.featureValue(name)->multiArrayValue();
    std::vector<double> values;
    for (std::int64_t k = 0; k < array.count(); ++k) {
        values.push_back(array.value(k));
    }
    return values;
}

// A model cache with one scripted model bound as this thread's context; the
// script's inputs are recorded.
class ChunkInferenceTest : public ::testing::Test {
protected:
    using Outputs = std::function<FeatureMap()>;

    void useModel(Variant variant, Outputs outputs)
    {
        auto model = std::make_shared<testing::ScriptedModel>([this, outputs](const auto& input) {
            // runChunks can call the model from several threads at once, so the recording is
            // locked.
            const std::lock_guard lock(mutex);
            for (const char* name : { "input_ids", "attention_mask", "ref_s", "random_phases" }) {
                // Each prediction overwrites the maps, so after a run they hold the last call's
                // inputs only.
                seen[name] = inputValues(input, name);
                shapes[name] = input.featureValue(name)->multiArrayValue().shape();
            }
            return outputs();
        });
        cache->registerPreloadedModels(TtsModels({ { variant, model } }));
    }

    void useAudio(Variant variant, std::int64_t count, std::optional<double> reportedLength)
    {
        // The output always has count ramp samples, plus the length scalar only when one is given,
        // which covers a model both with and without that output.
        useModel(variant, [count, reportedLength] {
            FeatureMap outputs { { "audio", FeatureValue::withMultiArray(inferenceRamp(count)) } };
            if (reportedLength) {
                outputs.emplace("audio_length_samples", FeatureValue::withMultiArray(inferenceScalar(*reportedLength)));
            }
            return outputs;
        });
    }

    // The default style row is eight values of 0.5. The text "hello there" is what the padding log
    // message quotes.
    ChunkAudio run(std::vector<std::int32_t> ids, Variant variant, int targetTokens,
        std::vector<float> reference = std::vector<float>(8, 0.5f))
    {
        TextChunk chunk;
        chunk.text = "hello there";
        return synthesizeChunk(chunk, std::move(ids), variant, targetTokens, reference);
    }

    std::shared_ptr<KokoroModelCache> cache = std::make_shared<KokoroModelCache>();
    // Binds the cache as this thread's context for the fixture's lifetime. The test at the end of
    // the file shows that synthesizeChunk refuses to run without such a binding.
    Context::Binding binding { Context { cache, nullptr, nullptr } };
    std::mutex mutex;
    std::map<std::string, std::vector<double>> seen;
    std::map<std::string, MultiArray::Shape> shapes;
};

// count ids of 7 framed by a 0 at each end; 5 gives {0, 7, 7, 7, 0}. count must be at least 1,
// since front() and back() are written.
std::vector<std::int32_t> inferenceIds(int count)
{
    std::vector<std::int32_t> ids(static_cast<std::size_t>(count), 7);
    ids.front() = 0;
    ids.back() = 0;
    return ids;
}

// Thirty ids are zero-padded to 124 with the mask set to 1 over the first 30 only. The style row
// is passed at its own length, giving shape [1, 3], and the fifteen-second variant gets nine zero
// phases.
TEST_F(ChunkInferenceTest, ShortInputIsPaddedAndMasked)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    useAudio(Variant::fifteenSecond, 1000, std::nullopt);
    const std::vector<float> reference { 0.1f, 0.2f, 0.3f };
    run(inferenceIds(30), Variant::fifteenSecond, 124, reference);

    std::vector<double> expectedIds(124, 0.0);
    std::vector<double> expectedMask(124, 0.0);
    for (int k = 0; k < 30; ++k) {
        expectedIds[static_cast<std::size_t>(k)] = inferenceIds(30)[static_cast<std::size_t>(k)];
        expectedMask[static_cast<std::size_t>(k)] = 1;
    }
    EXPECT_EQ(seen["input_ids"], expectedIds);
    EXPECT_EQ(seen["attention_mask"], expectedMask);
    EXPECT_EQ(seen["random_phases"], std::vector<double>(9, 0.0));
    EXPECT_THAT(seen["ref_s"], ::testing::Pointwise(::testing::FloatEq(), std::vector<float> { 0.1f, 0.2f, 0.3f }));
    EXPECT_EQ(shapes["input_ids"], (MultiArray::Shape { 1, 124 }));
    EXPECT_EQ(shapes["attention_mask"], (MultiArray::Shape { 1, 124 }));
    EXPECT_EQ(shapes["ref_s"], (MultiArray::Shape { 1, 3 }));
    EXPECT_EQ(shapes["random_phases"], (MultiArray::Shape { 1, 9 }));
    EXPECT_THAT(log.lines(),
        Contains(testing::SystemLogRecorder::Line { AppLogger::SystemLogType::debug,
            "input_ids length (30) below targetTokens=124 for chunk 'hello there' — padding with zeros" }));
}

// The first chunk fills all 124 slots with 9. If the second chunk's rented arrays were not fully
// rewritten, nines would remain in slots 5 to 123 and the mask would keep more than five ones. The
// full first chunk logs no padding, so exactly one padding line appears.
TEST_F(ChunkInferenceTest, FullInputIsNotPaddedAndReusedArraysAreOverwritten)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    useAudio(Variant::fifteenSecond, 1000, std::nullopt);
    run(std::vector<std::int32_t>(124, 9), Variant::fifteenSecond, 124);
    run(inferenceIds(5), Variant::fifteenSecond, 124);

    // The second chunk's arrays are the first one's, rented again.
    EXPECT_EQ(std::count(seen["attention_mask"].begin(), seen["attention_mask"].end(), 1.0), 5);
    EXPECT_EQ(std::count(seen["input_ids"].begin(), seen["input_ids"].end(), 9.0), 0);
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string& line) { return line.find("padding with zeros") != std::string::npos; }),
        1);
}

TEST_F(ChunkInferenceTest, ValidLengthComesFromTheModelAndTheShortModelGuard)
{
    struct Case {
        Variant variant;
        std::int64_t audioCount;
        std::optional<double> reportedLength;
        std::size_t expected;
    };
    // In these rows, the five-second variant drops its last 2400 samples when the count lies
    // strictly between 2400 and 108000. For example, 60000 gives 57600 and 2401 gives 1, while
    // exactly 2400 or 108000 are kept whole. A reported length is used only when it is positive
    // and not above the count, and for the five-second variant that length is then trimmed the
    // same way (60000 gives 57600).
    const std::vector<Case> cases {
        { Variant::fiveSecond, 60000, std::nullopt, 57600 },
        { Variant::fiveSecond, 70000, 60000, 57600 },
        { Variant::fiveSecond, 2400, std::nullopt, 2400 },
        { Variant::fiveSecond, 2401, std::nullopt, 1 },
        { Variant::fiveSecond, 108000, std::nullopt, 108000 },
        { Variant::fiveSecond, 107999, std::nullopt, 105599 },
        { Variant::fifteenSecond, 60000, std::nullopt, 60000 },
        { Variant::fifteenSecond, 120000, 50000, 50000 },
        { Variant::fifteenSecond, 120000, 0, 120000 },
        { Variant::fifteenSecond, 120000, -5, 120000 },
        { Variant::fifteenSecond, 120000, 130000, 120000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.audioCount << " reported " << c.reportedLength.value_or(-1));
        useAudio(c.variant, c.audioCount, c.reportedLength);
        const ChunkAudio audio = run(inferenceIds(20), c.variant, 124);
        ASSERT_EQ(audio.samples.size(), c.expected);
        const auto ramp = inferenceRamp(c.audioCount);
        // Checking the last kept ramp value confirms the kept samples are a prefix of the model's
        // audio, not some other slice.
        EXPECT_FLOAT_EQ(
            audio.samples.back(), static_cast<float>(ramp.value(static_cast<std::int64_t>(c.expected) - 1)));
        EXPECT_GE(audio.predictionTime, 0.0);
    }
}

TEST_F(ChunkInferenceTest, NonFloatAudioIsConvertedElementByElement)
{
    // float16 holds 0, 0.25, 0.5 and 0.75 exactly, and the 2 by 2 shape is read in element order
    // into one flat run.
    useModel(Variant::fifteenSecond, [] {
        MultiArray audio({ 2, 2 }, DataType::float16);
        for (std::int64_t k = 0; k < 4; ++k) {
            audio.setValue(k, 0.25 * static_cast<double>(k));
        }
        return FeatureMap { { "audio", FeatureValue::withMultiArray(audio) } };
    });
    EXPECT_EQ(
        run(inferenceIds(4), Variant::fifteenSecond, 124).samples, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
}

TEST_F(ChunkInferenceTest, OutputWithoutAudioFailsAndGivesTheArraysBack)
{
    // Shapes of this test only, since the pool lives for the process.
    using Platform::ml::DataType;
    useModel(Variant::fifteenSecond, [] {
        return FeatureMap { { "other", FeatureValue::withMultiArray(inferenceRamp(3)) },
            { "audio_length_samples", FeatureValue::withMultiArray(inferenceScalar(3)) } };
    });
    // The error lists the output's feature names in the map's sorted order.
    try {
        run(inferenceIds(5), Variant::fifteenSecond, 3001, std::vector<float>(3002, 0.5f));
        FAIL() << "expected a failure";
    } catch (const TTSError& error) {
        EXPECT_STREQ(error.what(),
            "Processing failed: Failed to extract 'audio' output. Features: [\"audio_length_samples\", \"other\"]");
    }
    const auto& pool = MultiArrayPool::shared();
    // After the failure, both int32 arrays (ids and mask) and the float32 style row are back in
    // the pool as idle.
    EXPECT_EQ(pool.idleCount({ DataType::int32, { 1, 3001 } }), 2u);
    EXPECT_EQ(pool.idleCount({ DataType::float32, { 1, 3002 } }), 1u);

    useModel(Variant::fifteenSecond, [] {
        return FeatureMap { { "audio", FeatureValue::withMultiArray(MultiArray({ 1, 0 }, DataType::float32)) } };
    });
    // An empty audio array also fails. The idle count staying at 2 shows the arrays were rented
    // again and returned again, not kept or added twice.
    EXPECT_THROW(run(inferenceIds(5), Variant::fifteenSecond, 3001, std::vector<float>(3002, 0.5f)), TTSError);
    EXPECT_EQ(pool.idleCount({ DataType::int32, { 1, 3001 } }), 2u);
}

TEST_F(ChunkInferenceTest, PredictionFailurePassesThroughAndGivesTheArraysBack)
{
    // Sizes 3003 and 3004 keep this test's pool counts apart from the previous test's 3001 and
    // 3002.
    useModel(Variant::fifteenSecond, []() -> FeatureMap { throw std::runtime_error("model exploded"); });
    // The model's own exception arrives unchanged, not wrapped in a TTSError.
    EXPECT_THROW(
        {
            try {
                run(inferenceIds(5), Variant::fifteenSecond, 3003, std::vector<float>(3004, 0.5f));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "model exploded");
                throw;
            }
        },
        std::runtime_error);
    const auto& pool = MultiArrayPool::shared();
    EXPECT_EQ(pool.idleCount({ Platform::ml::DataType::int32, { 1, 3003 } }), 2u);
    EXPECT_EQ(pool.idleCount({ Platform::ml::DataType::float32, { 1, 3004 } }), 1u);
}

TEST_F(ChunkInferenceTest, RangeIsLoggedAndAConstantSignalIsOnlyAWarning)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    useModel(Variant::fifteenSecond, [] {
        MultiArray audio({ 1, 3 }, DataType::float32);
        audio.setValue(std::int64_t { 0 }, -0.5);
        audio.setValue(std::int64_t { 1 }, 0.123456);
        audio.setValue(std::int64_t { 2 }, 0.75);
        return FeatureMap { { "audio", FeatureValue::withMultiArray(audio) } };
    });
    run(inferenceIds(5), Variant::fifteenSecond, 124);
    // The range is logged with four decimals from the minimum and maximum samples.
    EXPECT_THAT(log.messages(), Contains("Audio range: [-0.5000, 0.7500]"));
    EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("constant signal"))));

    struct Case {
        double value;
        const char* text;
    };
    // Each constant signal is logged at error level with its value in the listed format, yet the
    // samples come back unchanged and nothing is thrown.
    for (const Case& c : { Case { 0.0, "0.0" }, Case { 0.5, "0.5" }, Case { -2.0, "-2.0" }, Case { 1e-5, "1e-05" } }) {
        log.clear();
        useModel(Variant::fifteenSecond, [value = c.value] {
            return FeatureMap { { "audio",
                FeatureValue::withMultiArray(testing::ScriptedModel::filledArray({ 1, 50 }, value)) } };
        });
        const ChunkAudio audio = run(inferenceIds(5), Variant::fifteenSecond, 124);
        EXPECT_EQ(audio.samples, std::vector<float>(50, static_cast<float>(c.value)));
        EXPECT_THAT(log.lines(),
            Contains(testing::SystemLogRecorder::Line { AppLogger::SystemLogType::error,
                std::string("Prediction produced constant signal (min=max=") + c.text + ")." }));
    }
}

// Ids {0, id, 0} let the model read the chunk's id at position 1. Every entry uses the
// fifteen-second variant with 124 target tokens.
ChunkEntry inferenceEntry(int index, std::int32_t id)
{
    ChunkEntry entry;
    entry.chunk.text = "chunk " + std::to_string(index);
    entry.inputIds = { 0, id, 0 };
    entry.template_.index = index;
    entry.template_.variant = Variant::fifteenSecond;
    entry.template_.targetTokens = 124;
    return entry;
}

TEST_F(ChunkInferenceTest, ChunksRunTogetherAndTheFirstFailureIsThrown)
{
    // Each chunk's audio is its id, so results can be told apart.
    auto model = std::make_shared<testing::ScriptedModel>([](const Platform::ml::FeatureProvider& input) {
        const double id = testing::ScriptedModel::inputValue(input, "input_ids", 1);
        if (id == 99) {
            throw std::runtime_error("chunk 99 failed");
        }
        return FeatureMap { { "audio",
            FeatureValue::withMultiArray(testing::ScriptedModel::filledArray({ 1, 10 }, id)) } };
    });
    cache->registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, model } }));
    const std::map<int, VoiceEmbeddingData> vectors { { 3, { "af_heart", std::vector<float>(8, 0.5f), 1.0f } } };

    auto results = runChunks({ inferenceEntry(0, 5), inferenceEntry(1, 6), inferenceEntry(2, 7) }, vectors);
    // runChunks may return results in completion order, so they are sorted by index before
    // checking.
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    ASSERT_EQ(results.size(), 3u);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(results[static_cast<std::size_t>(index)].index, index);
        EXPECT_EQ(
            results[static_cast<std::size_t>(index)].samples, std::vector<float>(10, static_cast<float>(5 + index)));
    }

    EXPECT_THROW(
        {
            try {
                // The middle chunk's own error is what escapes, unchanged, even though the chunks
                // on either side succeed.
                runChunks({ inferenceEntry(0, 5), inferenceEntry(1, 99), inferenceEntry(2, 7) }, vectors);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "chunk 99 failed");
                throw;
            }
        },
        std::runtime_error);

    Platform::CancellationSource cancelled;
    cancelled.cancel();
    // A token cancelled before the call makes runChunks throw CancellationError.
    EXPECT_THROW(runChunks({ inferenceEntry(0, 5) }, vectors, cancelled.token()), Platform::CancellationError);
}

// Chunk id 5 waits until its prediction is cancelled (or the wait for a hang
// gives up, so a fault shows as a failed expectation, not a hang);
// chunk id 99 fails once chunk 5 is waiting.
class ChunkWaitingForCancellation : public Platform::ml::Model {
public:
    // Set by the waiting chunk: true only if cancellation arrived before the hang deadline.
    mutable std::atomic<bool> sawCancellation { false };
    // Starts at zero, so whoever acquires it (chunk 99, or the test's cancelling thread) proceeds
    // only after the other chunk has entered its wait.
    mutable std::binary_semaphore waiting { 0 };

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }

    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider& input,
        const Platform::ml::PredictionOptions&, const Platform::CancellationToken& cancellation) const override
    {
        const double id = testing::ScriptedModel::inputValue(input, "input_ids", 1);
        if (id == 99) {
            waiting.acquire();
            throw std::runtime_error("chunk 99 failed");
        }
        waiting.release();
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        // Polls every millisecond until cancelled or until kHangGuard has passed, so a missing
        // cancellation ends as a false sawCancellation instead of a stuck test.
        while (!cancellation.isCancelled() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawCancellation = cancellation.isCancelled();
        // When cancelled, the chunk ends with a CancellationError instead of audio.
        cancellation.throwIfCancelled();
        return std::make_shared<Platform::ml::DictionaryFeatureProvider>(FeatureMap {
            { "audio", FeatureValue::withMultiArray(testing::ScriptedModel::filledArray({ 1, 10 }, id)) } });
    }

private:
    Platform::ml::ModelConfiguration configuration_;
};

TEST_F(ChunkInferenceTest, AFailingChunkOrTheCallerStopsTheChunksStillRunning)
{
    const std::map<int, VoiceEmbeddingData> vectors { { 3, { "af_heart", std::vector<float>(8, 0.5f), 1.0f } } };
    {
        auto model = std::make_shared<ChunkWaitingForCancellation>();
        cache->registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, model } }));
        try {
            // Chunk 99 fails only once chunk 5 is waiting, so chunk 5 can finish only through the
            // cancellation runChunks issues after that failure.
            runChunks({ inferenceEntry(0, 5), inferenceEntry(1, 99) }, vectors);
            ADD_FAILURE() << "expected the failing chunk's error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "chunk 99 failed");
        }
        EXPECT_TRUE(model->sawCancellation);
    }
    {
        auto model = std::make_shared<ChunkWaitingForCancellation>();
        cache->registerPreloadedModels(TtsModels({ { Variant::fifteenSecond, model } }));
        Platform::CancellationSource caller;
        // Cancels the caller's token only once chunk 5 is waiting. The jthread is joined when the
        // block ends.
        std::jthread cancelling([&] {
            model->waiting.acquire();
            caller.cancel();
        });
        // The caller's cancellation reaches the running prediction, which sawCancellation
        // confirms, and surfaces as CancellationError.
        EXPECT_THROW(runChunks({ inferenceEntry(0, 5) }, vectors, caller.token()), Platform::CancellationError);
        EXPECT_TRUE(model->sawCancellation);
    }
}

// A plain TEST has no fixture and so no Context binding, so synthesizeChunk must fail before any
// model is looked up.
TEST(ChunkInferenceContextTest, WithoutABoundModelCacheNothingRuns)
{
    TextChunk chunk;
    try {
        synthesizeChunk(chunk, { 0, 0 }, Variant::fifteenSecond, 124, std::vector<float>(4, 0.1f));
        FAIL() << "expected a failure";
    } catch (const TTSError& error) {
        EXPECT_EQ(error.message(),
            "KokoroSynthesizer requires a model cache context. Use KokoroTtsManager or withModelCache(_:operation:).");
    }
}

} // namespace
} // namespace Murmuro::KokoroChunkInferenceTests
