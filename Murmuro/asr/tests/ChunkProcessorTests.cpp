/*
 * Tests ChunkProcessor, which cuts a sample source into fixed windows, hands each window to a
 * Recogniser and merges the per-chunk token records into one ASRResult. FakeRecogniser checks each
 * window's size, padding and fresh decoder state, records the arguments as a WindowCall and
 * answers from a scripted list of hypotheses. indexSource makes every sample equal to its index,
 * so a window's first sample shows where in the audio it was read. FailingSource counts reads to
 * show when the processor stops reading. mergeChunks is also tested directly on hand-built record
 * lists.
 */
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/ChunkProcessor.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

using namespace Murmuro;
using Platform::CancellationSource;
using Platform::CancellationToken;
using Records = ChunkProcessor::TokenRecords;

namespace {

// Equality compares every member, so whole call lists can be checked against the expected tables;
// PrintTo makes mismatches readable.
struct WindowCall {
    float firstSample = 0; // the source index the window starts at
    std::optional<int> originalLength;
    std::optional<int> actualAudioFrames;
    int contextFrameAdjustment = 0;
    bool isLastChunk = false;
    int globalFrameOffset = 0;

    bool operator==(const WindowCall&) const = default;
};

void PrintTo(const WindowCall& call, std::ostream* out)
{
    *out << "{" << call.firstSample << ", " << call.originalLength.value_or(-1) << ", "
         << call.actualAudioFrames.value_or(-1) << ", " << call.contextFrameAdjustment << ", " << call.isLastChunk
         << ", " << call.globalFrameOffset << "}";
}

// Records every window and answers with a scripted hypothesis per call.
class FakeRecogniser : public ChunkProcessor::Recogniser {
public:
    WindowInferenceResult executeMLInferenceWithTimings(std::span<const float> window,
        std::optional<int> originalLength, std::optional<int> actualAudioFrames, TdtDecoderState& decoderState,
        int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset, const CancellationToken&) override
    {
        // Every window is padded or cut to 240000 samples, even for a 16000-sample input.
        EXPECT_EQ(window.size(), 240000u);
        // Every chunk starts from a blank state, whatever the previous one left.
        EXPECT_TRUE(decoderState.isFresh());
        EXPECT_FALSE(decoderState.timeJump);
        // When the audio is shorter than the window, the first sample after originalLength must be
        // zero padding, not leftover data.
        if (originalLength && *originalLength < 240000) {
            EXPECT_EQ(window[static_cast<std::size_t>(*originalLength)], 0.0f) << "padding must be silence";
        }
        calls.push_back(
            { window[0], originalLength, actualAudioFrames, contextFrameAdjustment, isLastChunk, globalFrameOffset });
        // Dirtying the state here makes the isFresh check on the next call meaningful: that check
        // passes only if the processor resets the state between chunks.
        decoderState.lastToken = 1;
        decoderState.timeJump = 3;
        // A hook run in the middle of inference, used to cancel while the first chunk is being
        // recognised.
        if (during) {
            during();
        }
        const std::size_t index = calls.size() - 1;
        // Calls beyond the scripted answers get an empty hypothesis, so the geometry tests need no
        // answers.
        return { index < answers.size() ? answers[index] : TdtHypothesis {}, 188 };
    }

    TokenTextConversion::Result convertTokensWithExistingTimings(
        const std::vector<int>& tokenIds, const std::vector<TokenTiming>& timings) const override
    {
        // Both conversions delegate to TokenTextConversion with this recogniser's three-token
        // vocabulary.
        return TokenTextConversion::convertTokensWithExistingTimings(vocabulary, tokenIds, timings);
    }

    std::vector<TokenTiming> createTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& timestamps,
        const std::vector<float>& confidences, const std::vector<int>& tokenDurations) const override
    {
        return TokenTextConversion::createTokenTimings(vocabulary, tokenIds, timestamps, confidences, tokenDurations);
    }

    const ASRConfig& config() const override { return config_; }
    const AppLogger& logger() const override { return logger_; }

    std::vector<WindowCall> calls;
    std::vector<TdtHypothesis> answers;
    std::function<void()> during;
    std::map<int, std::string> vocabulary { { 5, "\u2581five" }, { 6, "\u2581six" }, { 7, "teen" } };

private:
    ASRConfig config_;
    AppLogger logger_ { "ASR" };
};

TdtHypothesis hypothesis(std::vector<int> tokens, std::vector<int> timestamps, std::vector<float> confidences)
{
    TdtHypothesis result;
    result.ySequence = std::move(tokens);
    result.timestamps = std::move(timestamps);
    result.tokenConfidences = std::move(confidences);
    return result;
}

// Sample i holds the value i, so a window shows where it was read from.
std::shared_ptr<ArrayAudioSampleSource> indexSource(std::int64_t count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    std::iota(samples.begin(), samples.end(), 0.0f);
    return std::make_shared<ArrayAudioSampleSource>(std::move(samples));
}

// A source that fails its `failingRead`-th read (counted from 1).
class FailingSource : public StreamingAudioSampleSource {
public:
    FailingSource(std::int64_t count, int failingRead)
        : count_(count)
        , failingRead_(failingRead)
    {
    }
    std::int64_t sampleCount() const override { return count_; }
    void copySamples(float*, std::int64_t, std::int64_t) const override
    {
        // reads is 1 after the first increment, so a failingRead of 0 never matches. Such a source
        // never fails and only counts reads.
        if (++reads == failingRead_) {
            throw std::runtime_error("disk read failed");
        }
    }
    // Mutable because copySamples is const; tests read it to count how many chunks were fetched.
    mutable int reads = 0;

private:
    std::int64_t count_;
    int failingRead_;
};

ChunkProcessor processorOver(std::int64_t totalSamples)
{
    return ChunkProcessor(indexSource(totalSamples), totalSamples);
}

} // namespace

TEST(ChunkProcessorTest, DerivesWholeFrameChunkGeometry)
{
    const ChunkProcessor processor = processorOver(1);
    // The figures fit 1280-sample frames of 0.08 s. The chunk is 238080 = 186 frames, the overlap
    // is 32000 = 25 frames, and the step is 238080 - 32000 = 206080 = 161 frames.
    EXPECT_EQ(processor.chunkLength(), 238080);
    EXPECT_EQ(processor.overlapSamples(), 32000);
    EXPECT_EQ(processor.stepSamples(), 206080);
    EXPECT_DOUBLE_EQ(processor.frameDuration(), 0.08);
    EXPECT_EQ(processor.logger.category(), "ChunkProcessor");
}

TEST(ChunkProcessorTest, CutsAudioIntoChunksWithTheDocumentedArguments)
{
    // Chunks after the first start one frame before their step: 206080 - 1280 = 204800, with
    // contextFrameAdjustment 1 and globalFrameOffset 206080 / 1280 = 161. actualAudioFrames rounds
    // up the new audio. For 240001 samples the second window holds 35201 samples, and (35201 -
    // 1280) / 1280 = 26.5 rounds up to 27.
    const struct {
        std::int64_t totalSamples;
        std::vector<WindowCall> calls;
        std::vector<double> progress;
    } cases[] = {
        { 16000, { { 0, 16000, 13, 0, true, 0 } }, {} },
        { 238080, { { 0, 238080, 186, 0, true, 0 } }, {} },
        { 240001, { { 0, 238080, 186, 0, false, 0 }, { 204800, 35201, 27, 1, true, 161 } }, { 238080.0 / 240001 } },
        { 400000, { { 0, 238080, 186, 0, false, 0 }, { 204800, 195200, 152, 1, true, 161 } }, { 0.5952 } },
        { 700000,
            { { 0, 238080, 186, 0, false, 0 }, { 204800, 239360, 186, 1, false, 161 },
                { 410880, 239360, 186, 1, false, 322 }, { 616960, 83040, 64, 1, true, 483 } },
            { 238080.0 / 700000, 444160.0 / 700000, 650240.0 / 700000 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totalSamples);
        // A fresh recogniser per row, so calls holds only this row's windows.
        FakeRecogniser recogniser;
        std::vector<double> progress;
        processorOver(c.totalSamples).process(recogniser, std::chrono::steady_clock::now(), [&progress](double value) {
            progress.push_back(value);
        });
        EXPECT_EQ(recogniser.calls, c.calls);
        // Progress is reported after every chunk but the last, as samples covered so far over the
        // total. For 400000 samples that is 238080 / 400000 = 0.5952; for 700000 samples the next
        // value uses 238080 + 206080 = 444160.
        ASSERT_EQ(progress.size(), c.progress.size());
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_DOUBLE_EQ(progress[i], c.progress[i]);
        }
    }
}

TEST(ChunkProcessorTest, NoAudioGivesAnEmptyResultWithoutAnyWindow)
{
    FakeRecogniser recogniser;
    // Zero samples yield no window at all. The test pins the empty result's text, its 0.1
    // confidence, empty timings and zero duration.
    const ASRResult result = processorOver(0).process(recogniser, std::chrono::steady_clock::now());
    EXPECT_TRUE(recogniser.calls.empty());
    EXPECT_EQ(result.text, "");
    EXPECT_FLOAT_EQ(result.confidence, 0.1f);
    EXPECT_EQ(result.tokenTimings, std::vector<TokenTiming> {});
    EXPECT_EQ(result.duration, 0.0);
}

TEST(ChunkProcessorTest, BuildsOneResultFromTheMergedChunks)
{
    FakeRecogniser recogniser;
    // Chunk 1 repeats token 6 of the overlap; its own record is dropped.
    recogniser.answers
        = { hypothesis({ 5, 6 }, { 150, 170 }, { 0.8f, 0.6f }), hypothesis({ 6, 7 }, { 169, 180 }, { 0.2f, 1.0f }) };
    // Two chunks cover 400000 samples. The answers' timestamps are used as given, so the result's
    // frames are 150, 170 and 180.
    const ASRResult result = processorOver(400000).process(recogniser, std::chrono::steady_clock::now());

    EXPECT_EQ(result.text, "five sixteen");
    ASSERT_TRUE(result.tokenTimings);
    // Each token ends where the next one starts, and the last token lasts one frame: from 180 *
    // 0.08 to 180 * 0.08 + 0.08.
    EXPECT_EQ(*result.tokenTimings,
        (std::vector<TokenTiming> { { " five", 5, 150 * 0.08, 170 * 0.08, 0.8f },
            { " six", 6, 170 * 0.08, 180 * 0.08, 0.6f }, { "teen", 7, 180 * 0.08, 180 * 0.08 + 0.08, 1.0f } }));
    // Confidence averages only the kept records, so the dropped duplicate's 0.2 is left out.
    EXPECT_FLOAT_EQ(result.confidence, (0.8f + 0.6f + 1.0f) / 3);
    // 400000 samples at 1280 samples per 0.08 s frame give 25 s.
    EXPECT_DOUBLE_EQ(result.duration, 25.0);
    EXPECT_FALSE(result.performanceMetrics);
    EXPECT_FALSE(result.ctcDetectedTerms);
    EXPECT_FALSE(result.ctcAppliedTerms);
}

TEST(ChunkProcessorTest, MisalignedHypothesisListsFail)
{
    FakeRecogniser recogniser;
    // Two tokens but only one timestamp; the processor rejects this as an ASRError.
    recogniser.answers = { hypothesis({ 5, 6 }, { 1 }, { 0.5f, 0.5f }) };
    try {
        processorOver(100000).process(recogniser, std::chrono::steady_clock::now());
        FAIL() << "expected a failure";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Token, timestamp, and confidence arrays are misaligned");
    }
}

TEST(ChunkProcessorTest, CancellationStopsBeforeTheNextChunkIsRead)
{
    FakeRecogniser recogniser;
    CancellationSource cancellation;
    recogniser.during = [&cancellation] { cancellation.cancel(); };
    // A failingRead of 0 never matches, so this source only counts reads.
    auto source = std::make_shared<FailingSource>(400000, 0);
    const ChunkProcessor processor(source, 400000);
    EXPECT_THROW(processor.process(recogniser, std::chrono::steady_clock::now(), {}, cancellation.token()),
        Platform::CancellationError);
    // Cancellation during the first inference takes effect before the second chunk's read. The
    // result is one call, one read, and a CancellationError instead of a result.
    EXPECT_EQ(recogniser.calls.size(), 1u);
    EXPECT_EQ(source->reads, 1);
}

TEST(ChunkProcessorTest, ASourceReadErrorFailsTheWholeRun)
{
    FakeRecogniser recogniser;
    // The third read throws after two chunks were already recognised, and the error propagates
    // unchanged instead of yielding a partial result.
    const ChunkProcessor processor(std::make_shared<FailingSource>(700000, 3), 700000);
    EXPECT_THROW(processor.process(recogniser, std::chrono::steady_clock::now()), std::runtime_error);
    EXPECT_EQ(recogniser.calls.size(), 2u);
}

TEST(ChunkProcessorTest, MergesNeighbouringChunks)
{
    // Left records carry confidence 0.9 and right ones 0.5, so the output
    // shows which side each record came from.
    const auto l = [](int token, int frame) { return ChunkProcessor::TokenRecord { token, frame, 0.9f }; };
    const auto r = [](int token, int frame) { return ChunkProcessor::TokenRecord { token, frame, 0.5f }; };
    // In 'records on the cut', the expected output keeps left records up to frame 5 and right
    // records from frame 5 on, so frame 5 appears from both sides. In 'a second or more apart',
    // the frames differ by 20 and 13, both at least 1 s at 0.08 s per frame, and the expected
    // output is r(2, 115) alone.
    const struct {
        const char* name;
        Records left;
        Records right;
        Records merged;
    } cases[] = {
        { "empty left", {}, { r(1, 5) }, { r(1, 5) } },
        { "empty right", { l(1, 5) }, {}, { l(1, 5) } },
        { "left ends where right starts", { l(1, 9), l(2, 10) }, { r(3, 11), r(4, 12) },
            { l(1, 9), l(2, 10), r(3, 11), r(4, 12) } },
        { "the left's last token seen again one frame later is kept once", { l(1, 160), l(9, 170) },
            { r(9, 171), r(10, 180) }, { l(1, 160), l(9, 170), r(10, 180) } },
        { "another token one frame later is kept", { l(9, 170) }, { r(8, 171) }, { l(9, 170), r(8, 171) } },
        { "the same token two frames later is kept", { l(9, 170) }, { r(9, 172) }, { l(9, 170), r(9, 172) } },
        { "one right overlap token: midpoint cut", { l(1, 10), l(2, 20) }, { r(3, 15) }, { l(1, 10) } },
        { "records on the cut come from both sides", { l(1, 3), l(2, 5), l(3, 7) }, { r(4, 2), r(5, 5), r(6, 9) },
            { l(1, 3), l(2, 5), r(5, 5), r(6, 9) } },
        { "an identical run survives once", { l(1, 100), l(2, 105), l(3, 110), l(4, 115) },
            { r(2, 106), r(3, 111), r(4, 116), r(5, 121) }, { l(1, 100), l(2, 105), l(3, 110), l(4, 115), r(5, 121) } },
        { "a contiguous run of two is enough with five left tokens",
            { l(1, 100), l(2, 102), l(3, 104), l(4, 106), l(5, 108) },
            { r(1, 100), r(2, 102), r(9, 104), r(4, 106), r(5, 108) },
            { l(1, 100), l(2, 102), r(9, 104), r(4, 106), r(5, 108) } },
        { "single matches fall through to the table search; gaps",
            { l(1, 100), l(20, 102), l(2, 104), l(21, 106), l(3, 108) },
            { r(1, 100), r(30, 102), r(31, 103), r(2, 104), r(32, 106), r(3, 108), r(4, 110) },
            { l(1, 100), r(30, 102), r(31, 103), l(2, 104), l(21, 106), l(3, 108), r(4, 110) } },
        { "tokens a second or more apart do not match", { l(1, 100), l(2, 102) }, { r(1, 80), r(2, 115) },
            { r(2, 115) } },
    };
    // Merging depends only on the records passed in, so a one-sample processor is enough.
    const ChunkProcessor processor = processorOver(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processor.mergeChunks(c.left, c.right), c.merged);
    }
}
