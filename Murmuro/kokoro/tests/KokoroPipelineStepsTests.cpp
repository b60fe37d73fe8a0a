/*
 * Exercises the synthesizer's pipeline steps one at a time: choosing a variant for a chunk's token
 * count, turning phonemes into boundary-wrapped input ids, building per-chunk entries with ids,
 * variant and template, and reserving pool arrays before inference. Most tests watch the
 * "KokoroSynthesizer" log through a SystemLogRecorder, and failures are read as TTSError messages
 * via stepsFailure. buildChunkEntries applies the same variant rule and capacity checks as
 * selectVariant, so one oversized chunk stops the whole build.
 */
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/MultiArrayPool.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Murmuro::KokoroPipelineStepsTests {
namespace {

using namespace KokoroSynthesizer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Returns the TTSError message the action throws, or "no failure". Any other exception type is not
// caught here and fails the test.
std::string stepsFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TTSError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(SelectVariantTest, AutomaticChoiceKeepsShortChunksOnTheSmallModel)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    const TokenCapacities capacities { 124, 249 };
    // With capacities 124 and 249, 71 tokens is the most the automatic choice keeps on the 5s
    // model. At 72 it promotes and logs the reason.
    EXPECT_EQ(selectVariant(71, std::nullopt, capacities), Variant::fiveSecond);
    EXPECT_THAT(log.messages(), Not(Contains(::testing::HasSubstr("Promoting"))));
    EXPECT_EQ(selectVariant(72, std::nullopt, capacities), Variant::fifteenSecond);
    EXPECT_THAT(log.lines(),
        ElementsAre(testing::SystemLogRecorder::Line { AppLogger::SystemLogType::defaultType,
            "Promoting chunk to Kokoro 15s variant: token count 72 exceeds short threshold=71 (short capacity=124, "
            "long capacity=249)" }));
    EXPECT_EQ(selectVariant(249, std::nullopt, capacities), Variant::fifteenSecond);
    // With a short capacity of 50, the 5s model keeps chunks up to 50 tokens and promotes at 51.
    EXPECT_EQ(selectVariant(50, std::nullopt, { 50, 249 }), Variant::fiveSecond);
    EXPECT_EQ(selectVariant(51, std::nullopt, { 50, 249 }), Variant::fifteenSecond);
}

TEST(SelectVariantTest, ChunksBeyondTheAllowedCapacityFail)
{
    struct Case {
        int tokenCount;
        std::optional<Variant> preference;
        TokenCapacities capacities;
        std::string message;
    };
    // Without a preference the limit is the long capacity. With a preference it is that variant's
    // own capacity, and the message names which one.
    const std::vector<Case> cases {
        { 250, std::nullopt, { 124, 249 },
            "Processing failed: Chunk token count 250 exceeds supported capacities (short=124, long=249)" },
        { 125, Variant::fiveSecond, { 124, 124 }, "Processing failed: Chunk token count 125 exceeds 5s capacity 124" },
        { 250, Variant::fifteenSecond, { 249, 249 },
            "Processing failed: Chunk token count 250 exceeds 15s capacity 249" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepsFailure([&] { selectVariant(c.tokenCount, c.preference, c.capacities); }), c.message);
    }
    // Capacity is inclusive: exactly 124 tokens fits the 5s model.
    EXPECT_EQ(selectVariant(124, Variant::fiveSecond, { 124, 124 }), Variant::fiveSecond);
    EXPECT_EQ(selectVariant(3, Variant::fifteenSecond, { 249, 249 }), Variant::fifteenSecond);
}

TEST(PhonemesToInputIdsTest, BoundaryIdsSurroundTheKnownPhonemes)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    const KokoroVocabulary::Vocabulary vocabulary { { "a", 43 }, { " ", 16 } };
    // Ids are wrapped in 0 at both ends. The unknown "b" is dropped and logged as an error rather
    // than failing the call.
    EXPECT_EQ(phonemesToInputIds({ "a", "b" }, vocabulary), (std::vector<std::int32_t> { 0, 43, 0 }));
    EXPECT_THAT(log.lines(),
        ElementsAre(
            testing::SystemLogRecorder::Line { AppLogger::SystemLogType::error, "Missing phoneme in vocab: 'b'" }));
    // An empty phoneme list still gives the two boundary ids.
    EXPECT_EQ(phonemesToInputIds({}, vocabulary), (std::vector<std::int32_t> { 0, 0 }));
    EXPECT_EQ(phonemesToInputIds({ "a", " ", "a" }, vocabulary), (std::vector<std::int32_t> { 0, 43, 16, 43, 0 }));
}

// Builds a chunk whose phonemes are `phonemeCount` copies of "a", with two words and three atoms,
// so its token count is phonemeCount + 2.
TextChunk stepsChunk(const std::string& text, int phonemeCount, int pauseAfterMs = 0)
{
    TextChunk chunk;
    chunk.text = text;
    chunk.words = { text, "words" };
    chunk.atoms = { text, "words", "." };
    chunk.phonemes = std::vector<std::string>(static_cast<std::size_t>(phonemeCount), "a");
    chunk.pauseAfterMs = pauseAfterMs;
    return chunk;
}

TEST(BuildChunkEntriesTest, EntriesCarryTheirIdsVariantAndTemplate)
{
    testing::SystemLogRecorder log("KokoroSynthesizer");
    const KokoroVocabulary::Vocabulary vocabulary { { "a", 43 } };
    const auto entries = buildChunkEntries(
        { stepsChunk("short", 10, 200), stepsChunk("long", 100) }, vocabulary, std::nullopt, { 124, 249 });

    ASSERT_EQ(entries.size(), 2u);
    // 10 phonemes plus the two boundary ids gives 12.
    EXPECT_EQ(entries[0].inputIds.size(), 12u);
    EXPECT_EQ(entries[0].chunk, stepsChunk("short", 10, 200));
    // The template holds index 0, the text, word count 2, the words, the atoms, pause 200, token
    // count 12, the variant, and that variant's capacity 124 as the target.
    EXPECT_EQ(entries[0].template_,
        (ChunkInfoTemplate {
            0, "short", 2, { "short", "words" }, { "short", "words", "." }, 200, 12, Variant::fiveSecond, 124 }));
    EXPECT_EQ(entries[1].template_.index, 1);
    EXPECT_EQ(entries[1].template_.variant, Variant::fifteenSecond);
    EXPECT_EQ(entries[1].template_.targetTokens, 249);
    // 100 phonemes give 102 tokens, past the short threshold, so this chunk runs on 15s with a
    // target of 249.
    EXPECT_EQ(entries[1].template_.tokenCount, 102);
    EXPECT_THAT(log.messages(), Contains("Text split into 2 chunks"));

    log.clear();
    // A single chunk logs the single-chunk line even when a preference is given.
    buildChunkEntries({ stepsChunk("one", 3) }, vocabulary, Variant::fifteenSecond, { 249, 249 });
    EXPECT_THAT(log.messages(), Contains("Text fits in single chunk"));
    log.clear();
    buildChunkEntries(
        { stepsChunk("a", 1), stepsChunk("b", 1), stepsChunk("c", 1) }, vocabulary, std::nullopt, { 124, 249 });
    EXPECT_THAT(log.messages(), Contains("Text split into 3 chunks"));
}

TEST(BuildChunkEntriesTest, OneChunkTooLongEndsTheWhole)
{
    const KokoroVocabulary::Vocabulary vocabulary { { "a", 43 } };
    // The first chunk fits, but 123 + 2 = 125 exceeds the preferred 5s capacity of 124, so the
    // whole build throws.
    EXPECT_EQ(stepsFailure([&] {
        buildChunkEntries(
            { stepsChunk("fine", 3), stepsChunk("huge", 123) }, vocabulary, Variant::fiveSecond, { 124, 124 });
    }),
        "Processing failed: Chunk token count 125 exceeds 5s capacity 124");
}

TEST(PreallocateArraysTest, PoolHoldsTheArraysTheChunksWillRent)
{
    // Shapes no other test uses, since the pool lives for the process.
    using Platform::ml::DataType;
    auto entry = [](int targetTokens) {
        ChunkEntry e;
        e.template_.targetTokens = targetTokens;
        return e;
    };
    // Two entries target 7001 tokens and one targets 7002. The value 7003 is passed as the second
    // argument.
    preallocateArrays({ entry(7001), entry(7001), entry(7002) }, 7003);
    const auto& pool = MultiArrayPool::shared();
    // Each entry reserves two int32 arrays of its target length: two entries at 7001 give 4, and
    // one at 7002 gives 2.
    EXPECT_EQ(pool.idleCount({ DataType::int32, { 1, 7001 } }), 4u);
    EXPECT_EQ(pool.idleCount({ DataType::int32, { 1, 7002 } }), 2u);
    // One float32 array of the second argument's length is reserved per entry, giving 3.
    EXPECT_EQ(pool.idleCount({ DataType::float32, { 1, 7003 } }), 3u);
    // The shared pool may already hold arrays of this shape from elsewhere, so only a lower bound
    // of one per entry is checked.
    EXPECT_GE(pool.idleCount({ DataType::float32, { 1, 9 } }).value_or(0), 3u);
}

} // namespace
} // namespace Murmuro::KokoroPipelineStepsTests
