/*
 * Tests how chunk audio becomes one result. appendCrossfaded overlaps neighbouring chunks over up
 * to 192 samples. joinChunks puts chunks in index order, inserts silence for pauses, divides by
 * the peak, optionally de-esses each chunk, and reports diagnostics and logs. adjustSamples
 * changes speed by repeating or dropping samples. JoiningTest appends to entries and results
 * together through addChunk, so position k in both describes the same chunk; join passes them with
 * fixed lexicon metrics and no footprints to joinChunks.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Murmuro::KokoroJoiningTests {
namespace {

using namespace KokoroSynthesizer;
using ::testing::ElementsAreArray;

// Distinct values per chunk so a sample's origin is visible.
std::vector<float> joiningTone(std::size_t count, float offset)
{
    // Values run from offset to offset + 0.099 and repeat every 100 samples, so chunks built with
    // different offsets can be told apart.
    std::vector<float> samples;
    for (std::size_t k = 0; k < count; ++k) {
        samples.push_back(offset + 0.001f * static_cast<float>(k % 100));
    }
    return samples;
}

ChunkEntry joiningEntry(int index, int pauseAfterMs, Variant variant = Variant::fiveSecond)
{
    ChunkEntry entry;
    entry.chunk.text = "chunk " + std::to_string(index);
    entry.inputIds = { 0, 5, 0 };
    // The five-second variant and tokenCount 3 set here reappear in the diagnostics test's chunk
    // info.
    entry.template_ = ChunkInfoTemplate {
        .index = index,
        .text = entry.chunk.text,
        .wordCount = 1,
        .words = { "chunk" },
        .atoms = { "chunk" },
        .pauseAfterMs = pauseAfterMs,
        .tokenCount = 3,
        .variant = variant,
        .targetTokens = 124,
    };
    return entry;
}

// A fixture holding the chunks of one synthesis: their samples and pauses.
class JoiningTest : public ::testing::Test {
protected:
    void addChunk(std::vector<float> samples, int pauseAfterMs = 0, double predictionTime = 0.1)
    {
        // The new chunk's index is the current count, so entries and results stay aligned and
        // indexed from 0.
        const int index = static_cast<int>(entries.size());
        entries.push_back(joiningEntry(index, pauseAfterMs));
        results.push_back({ index, std::move(samples), predictionTime });
    }

    SynthesisResult join(bool deEss = false, float speed = 1.0f)
    {
        return joinChunks(results, entries, metrics, {}, deEss, speed);
    }

    static std::vector<float> chunkSamples(const SynthesisResult& result, std::size_t index)
    {
        return result.chunks.at(index).samples;
    }

    std::vector<ChunkEntry> entries;
    std::vector<ChunkSynthesisResult> results;
    // The first value, 7, comes back as lexiconEntryCount in the diagnostics checks.
    LexiconCache::Metrics metrics { 7, 30, 55 };
};

TEST_F(JoiningTest, ChunksWithoutPauseAreCrossfadedOver192Samples)
{
    std::vector<float> joined = joiningTone(1000, 0.1f);
    const std::vector<float> first = joined;
    const std::vector<float> second = joiningTone(500, -0.4f);
    appendCrossfaded(joined, second);

    // 1000 + 500 - 192 = 1308 samples. The overlap starts at 808, where the weight k / 191 is 0
    // and the old sample is kept; at 999 it is 1 and second[191] is taken.
    ASSERT_EQ(joined.size(), 1000u + 500u - 192u);
    EXPECT_EQ(joined[808], first[808]);
    EXPECT_EQ(joined[999], second[191]);
    for (std::size_t k = 0; k < 192; ++k) {
        const float weight = static_cast<float>(k) / 191.0f;
        EXPECT_FLOAT_EQ(joined[808 + k], first[808 + k] * (1 - weight) + second[k] * weight) << k;
    }
    EXPECT_THAT(
        std::vector<float>(joined.begin() + 1000, joined.end()), ElementsAreArray(second.begin() + 192, second.end()));
}

TEST_F(JoiningTest, CrossfadeNeverReachesBeyondTheShorterSide)
{
    struct Case {
        std::size_t joinedCount;
        std::size_t nextCount;
        std::size_t expectedCount;
    };
    // The overlap is the smallest of 192 and the two lengths. 50 + 100 overlaps by 50 and leaves
    // 100, 300 + 1 overlaps by 1 and leaves 300, and an empty side adds nothing.
    for (const Case& c : { Case { 50, 100, 100 }, Case { 300, 1, 300 }, Case { 0, 40, 40 }, Case { 40, 0, 40 } }) {
        SCOPED_TRACE(::testing::Message() << c.joinedCount << " + " << c.nextCount);
        std::vector<float> joined = joiningTone(c.joinedCount, 0.5f);
        const std::vector<float> next = joiningTone(c.nextCount, -0.5f);
        appendCrossfaded(joined, next);
        ASSERT_EQ(joined.size(), c.expectedCount);
        if (c.nextCount == 1) {
            // A one-sample overlap takes the new sample whole.
            EXPECT_EQ(joined.back(), next[0]);
        }
        if (c.joinedCount == 50) {
            // The whole first chunk fades out into the start of the second.
            EXPECT_EQ(joined[0], 0.5f);
            EXPECT_EQ(joined[49], next[49]);
            EXPECT_EQ(joined[99], next[99]);
        }
    }
}

TEST_F(JoiningTest, PauseInsertsSilenceAndTheLastPauseIsNeverUsed)
{
    addChunk(joiningTone(300, 0.2f), 250);
    addChunk(joiningTone(400, 0.3f), 500);
    const SynthesisResult result = join();

    ASSERT_TRUE(result.diagnostics);
    const std::int64_t sampleCount = result.diagnostics->audioSampleBytes / 4;
    // The 250 ms pause becomes 6000 silent samples with no crossfade, and the 500 ms after the
    // last chunk is dropped: 300 + 6000 + 400 = 6700 samples of four bytes each.
    EXPECT_EQ(sampleCount, 300 + 6000 + 400);
    EXPECT_EQ(result.audio,
        AudioWAV::data(
            [&] {
                std::vector<float> expected = joiningTone(300, 0.2f);
                expected.insert(expected.end(), 6000, 0.0f);
                const auto second = joiningTone(400, 0.3f);
                expected.insert(expected.end(), second.begin(), second.end());
                return expected;
            }(),
            24000));
}

TEST_F(JoiningTest, EachMillisecondOfPauseIsTwentyFourSamples)
{
    addChunk(joiningTone(10, 0.2f), 1);
    addChunk(joiningTone(10, 0.3f));
    // A 1 ms pause adds 24 samples: 10 + 24 + 10 = 44.
    EXPECT_EQ(join().diagnostics->audioSampleBytes / 4, 10 + 24 + 10);
}

TEST_F(JoiningTest, CompletionOrderDoesNotChangeTheAudio)
{
    addChunk(joiningTone(700, 0.1f));
    addChunk(joiningTone(800, 0.2f), 100);
    addChunk(joiningTone(900, 0.3f));
    const SynthesisResult inOrder = join();
    // The two swaps turn the order 0, 1, 2 into 2, 0, 1; joining sorts by index, so audio and
    // chunk info match the in-order join.
    std::swap(results[0], results[2]);
    std::swap(results[1], results[2]);
    ASSERT_EQ(results[0].index, 2);
    const SynthesisResult shuffled = join();
    EXPECT_EQ(shuffled, inOrder);
    ASSERT_EQ(shuffled.chunks.size(), 3u);
    EXPECT_EQ(shuffled.chunks[2].text, "chunk 2");
    EXPECT_EQ(shuffled.chunks[2].samples.size(), 900u);
}

TEST_F(JoiningTest, EverythingIsDividedByTheJoinedPeak)
{
    addChunk({ 0.1f, -0.8f, 0.2f }, 10);
    addChunk({ 0.4f, 0.2f });
    const SynthesisResult result = join();
    // The peak is the largest magnitude across all chunks, here 0.8 from the first, so -0.8
    // becomes -1 and the second chunk is divided by the same 0.8.
    EXPECT_THAT(chunkSamples(result, 0), ElementsAreArray({ 0.1f / 0.8f, -1.0f, 0.2f / 0.8f }));
    EXPECT_THAT(chunkSamples(result, 1), ElementsAreArray({ 0.4f / 0.8f, 0.2f / 0.8f }));
}

TEST_F(JoiningTest, DeEssingFiltersTheSignalAndEachChunkFromRest)
{
    addChunk(joiningTone(600, 0.1f), 20);
    addChunk(joiningTone(600, -0.1f));
    const SynthesisResult plain = join(false);
    const SynthesisResult deEssed = join(true);

    for (std::size_t index = 0; index < 2; ++index) {
        std::vector<float> expected = chunkSamples(plain, index);
        // With de-essing on, each chunk's normalised samples are post-processed on their own at
        // 24000 Hz with -3.
        AudioPostProcessor::applyTtsPostProcessing(expected, 24000, -3, false);
        EXPECT_EQ(chunkSamples(deEssed, index), expected) << index;
    }
    // The high-pass keeps the first sample, so only the shelf changes it.
    const float first = chunkSamples(plain, 0)[0];
    const auto shelf = AudioPostProcessor::shelfCoefficients(24000, 6000, -3);
    // The first output sample equals the shelf's b0 times the plain first sample, using the shelf
    // built at 24000 Hz, 6000 and -3.
    EXPECT_EQ(chunkSamples(deEssed, 0)[0], shelf.b0 * first);
    EXPECT_NE(deEssed.audio, plain.audio);
}

TEST_F(JoiningTest, SilenceIsNeitherDividedNorRejected)
{
    addChunk(std::vector<float>(100, 0.0f));
    const SynthesisResult result = join(true);
    // An all-zero signal has a peak of 0; it is returned unchanged rather than divided, and
    // de-essing leaves it at zero.
    EXPECT_EQ(chunkSamples(result, 0), std::vector<float>(100, 0.0f));
    // The WAV adds two bytes per sample to a 44-byte header: 100 samples give 244.
    EXPECT_EQ(result.audio.size(), 44u + 200u);
}

TEST_F(JoiningTest, NoSamplesAtAllFails)
{
    // Chunks that together yield no samples fail, whatever their pauses.
    addChunk({});
    addChunk({}, 0);
    try {
        join();
        FAIL() << "expected a failure";
    } catch (const TTSError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Synthesis produced no samples");
    }
}

TEST_F(JoiningTest, DiagnosticsDescribeTheLexiconAndTheOutput)
{
    addChunk(joiningTone(1200, 0.1f));
    const std::map<Variant, std::int64_t> footprints { { Variant::fiveSecond, 4096 } };
    const SynthesisResult result = joinChunks(results, entries, metrics, footprints, false, 1.0f);
    ASSERT_TRUE(result.diagnostics);
    // 1200 float samples give 4800 sample bytes, and the WAV is 44 + 2 * 1200 bytes.
    EXPECT_EQ(*result.diagnostics, (Diagnostics { footprints, 7, 110, 4800, 44 + 2400 }));
    EXPECT_EQ(result.audio.size(), 44u + 2400u);
    EXPECT_EQ(result.chunks.at(0).variant, Variant::fiveSecond);
    EXPECT_EQ(result.chunks.at(0).tokenCount, 3);
}

TEST_F(JoiningTest, LogsEachChunkAndTheTotals)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    addChunk(joiningTone(1200, 0.1f), 0, 0.25);
    addChunk(joiningTone(700, 0.1f), 0, 0.5);
    join();
    // Chunks are numbered from 1 in the log. 1200 and 700 samples at 24000 Hz last 0.050 s and
    // 0.029 s, and the total adds the two latencies, 0.25 + 0.5 = 0.75.
    EXPECT_THAT(log.messages(),
        ::testing::IsSupersetOf({ "Chunk 1 model prediction latency: 0.250s", "Chunk 1 duration: 0.050s (2 frames)",
            "Chunk 2 model prediction latency: 0.500s", "Chunk 2 duration: 0.029s (1 frames)",
            "Total model prediction time: 0.750s for 2 chunk(s), 3 total frames" }));

    log.clear();
    results = { { 0, joiningTone(600, 0.1f), 0.0 } };
    // Trimming entries to one keeps them aligned with the single result set above.
    entries.resize(1);
    join();
    // A total of one frame is written "frame", not "frames".
    EXPECT_THAT(
        log.messages(), ::testing::Contains("Total model prediction time: 0.000s for 1 chunk(s), 1 total frame"));
}

TEST_F(JoiningTest, SpeedIsAppliedPerChunkWithoutPausesOrCrossfades)
{
    const std::vector<float> first { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f };
    const std::vector<float> second { -0.5f, -0.25f, 0.25f, 0.5f, 1.0f };
    addChunk(first, 100);
    addChunk(second);

    struct Case {
        float speed;
        std::vector<float> expectedFirst;
        bool rebuilt;
    };
    // Per these rows, 1.005 leaves the output as joined before: 7 + 2400 (the 100 ms pause) + 5
    // samples. Every other speed rebuilds the audio as the chunks' adjusted samples run end to
    // end, without pause silence or crossfades, even at 1.5, which leaves the first chunk's
    // samples as they were.
    const std::vector<Case> cases {
        { 1.005f, first, false },
        { 0.5f, { 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f, 0.7f, 0.7f }, true },
        { 3.0f, { 0.1f, 0.4f, 0.7f }, true },
        { 1.5f, first, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const SynthesisResult result = join(false, c.speed);
        EXPECT_THAT(chunkSamples(result, 0), ::testing::Pointwise(::testing::FloatEq(), c.expectedFirst));
        std::vector<float> signal;
        for (const ChunkInfo& chunk : result.chunks) {
            signal.insert(signal.end(), chunk.samples.begin(), chunk.samples.end());
        }
        const std::int64_t expectedCount = c.rebuilt ? static_cast<std::int64_t>(signal.size()) : 7 + 2400 + 5;
        EXPECT_EQ(result.diagnostics->audioSampleBytes, 4 * expectedCount);
        EXPECT_EQ(result.diagnostics->outputWavBytes, static_cast<std::int64_t>(result.audio.size()));
        EXPECT_EQ(result.diagnostics->lexiconEntryCount, 7);
        if (c.rebuilt) {
            EXPECT_EQ(result.audio, AudioWAV::data(signal, 24000));
        }
    }
}

TEST(AdjustSamplesTest, RepeatsOrDropsSamplesByTheFactor)
{
    const std::vector<float> samples { 1, 2, 3, 4, 5, 6, 7 };
    struct Case {
        float factor;
        std::vector<float> expected;
    };
    // Factors from 0.8 to 1.9 in these rows leave the samples alone. Slower factors repeat each
    // sample (0.5 twice, 0.4 three times), and faster ones keep every nth (2.0 every second, 3.0
    // and 3.9 every third). Factors of 7 and above keep only the first sample.
    const std::vector<Case> cases {
        { 1.0f, samples },
        { 0.995f, samples },
        { 0.8f, samples },
        { 1.9f, samples },
        { 0.5f, { 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7 } },
        { 0.4f, { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7 } },
        { 2.0f, { 1, 3, 5, 7 } },
        { 3.0f, { 1, 4, 7 } },
        { 3.9f, { 1, 4, 7 } },
        { 7.0f, { 1 } },
        { 1e30f, { 1 } },
        { std::numeric_limits<float>::infinity(), { 1 } },
        // Not a speed at all: left as it is.
        { std::numeric_limits<float>::quiet_NaN(), samples },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(adjustSamples(samples, c.factor), c.expected);
    }
    // 0.05 and -3 both give ten copies of the one sample, and an empty input stays empty at any
    // factor.
    EXPECT_EQ(adjustSamples({ 0.5f }, 0.05f), std::vector<float>(10, 0.5f));
    EXPECT_EQ(adjustSamples({ 0.5f }, -3.0f), std::vector<float>(10, 0.5f));
    EXPECT_TRUE(adjustSamples({}, 3.0f).empty());
}

} // namespace
} // namespace Murmuro::KokoroJoiningTests
