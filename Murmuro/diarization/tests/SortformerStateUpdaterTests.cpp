/*
 * Tests SortformerStateUpdater's streaming update and cache compression on hand-built inputs. The
 * helpers build embeddings that carry their frame number in every dimension, and predictions laid
 * out as cache frames, then FIFO frames, then chunk frames, four speakers each, so a test can tell
 * which frame moved where. feedChunk reproduces the default chunk shape: 6 core frames and 7 of
 * look-ahead, plus one frame of left context after the first chunk. Tests drive a state through
 * many chunks up to the FIFO's first overflow into the cache and the cache's first compression,
 * then check compression and input checks by hand.
 */
#include "Murmuro/diarization/SortformerStateUpdater.h"
#include "Murmuro/diarization/SortformerStreamingState.h"
#include "Murmuro/diarization/tests/SortformerFixtures.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/SortformerError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Murmuro::SortformerConfig;
using Murmuro::SortformerErrorKind;
using Murmuro::SortformerStateUpdater;
using Murmuro::SortformerStreamingState;
using Murmuro::testing::sortformerErrorOf;

// Embedding width; every cache, FIFO and chunk row holds D floats.
constexpr std::int64_t D = 512;
using Frame = std::array<float, 4>;

// `count` embeddings, frame f holding `first + f` in every dimension.
std::vector<float> embeddings(std::int64_t count, float first = 0.0f)
{
    std::vector<float> values;
    for (std::int64_t frame = 0; frame < count; ++frame) {
        values.insert(values.end(), D, first + static_cast<float>(frame));
    }
    return values;
}

std::vector<float> repeated(const Frame& frame, std::int64_t count)
{
    std::vector<float> values;
    for (std::int64_t i = 0; i < count; ++i) {
        values.insert(values.end(), frame.begin(), frame.end());
    }
    return values;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> values;
    for (const auto& part : parts) {
        values.insert(values.end(), part.begin(), part.end());
    }
    return values;
}

// The model's probabilities for the state's cache and FIFO and a chunk.
std::vector<float> modelPreds(const SortformerStreamingState& state, std::int64_t chunkFrames,
    const Frame& cache = { 0.9f, 0, 0, 0 }, const Frame& rest = { 0, 0.9f, 0, 0 })
{
    // Cache frames get `cache` (speaker 0) and FIFO and chunk frames get `rest` (speaker 1). After
    // frames move, the cache shows which frames came from the cache and which from the FIFO.
    return joined({ repeated(cache, state.spkcacheLength), repeated(rest, state.fifoLength + chunkFrames) });
}

// One streaming chunk as the diarizer sends it: 13 frames without left
// context first, 14 with it afterwards; embeddings count chunk frames.
void feedChunk(const SortformerStateUpdater& updater, SortformerStreamingState& state, int index)
{
    // 13 or 14 frames: 0 or 1 of left context, 6 core and 7 of look-ahead. Embeddings start at
    // index·100, so chunk 5's first frame (its left context) is 500 and its first core frame is
    // 501.
    const std::int64_t left = index == 0 ? 0 : 1;
    const std::int64_t frames = left + 6 + 7;
    updater.streamingUpdate(
        state, embeddings(frames, static_cast<float>(index * 100)), modelPreds(state, frames), left, 7);
}

TEST(SortformerStateUpdater, TheFirstChunkConfirmsItsCoreAndKeepsTheLookAheadTentative)
{
    const SortformerStateUpdater updater(SortformerConfig::defaultConfig());
    SortformerStreamingState state(SortformerConfig::defaultConfig());
    std::vector<float> preds;
    // Frame f predicts f for speaker 0, so every value shows its frame.
    for (int frame = 0; frame < 13; ++frame) {
        preds.insert(preds.end(), { static_cast<float>(frame), 0, 0, 0 });
    }
    const auto result = updater.streamingUpdate(state, embeddings(13), preds, 0, 7);
    // Frames 0–5 are confirmed (6 × 4 = 24 values) and frames 6–12 stay tentative, so
    // tentative[24] is frame 12's speaker-0 value, 12.
    EXPECT_EQ(result.confirmed.size(), 24u);
    EXPECT_EQ(result.confirmedFrameCount(), 6);
    EXPECT_EQ(result.tentativeFrameCount(), 7);
    EXPECT_EQ(result.tentative.front(), 6.0f);
    EXPECT_EQ(result.tentative[24], 12.0f);
    // Only the confirmed core enters the FIFO; the cache stays empty and has no probabilities yet.
    EXPECT_EQ(state.fifoLength, 6);
    EXPECT_EQ(state.fifo.size(), 6u * D);
    EXPECT_EQ(state.fifoPreds, std::vector<float>(preds.begin(), preds.begin() + 24));
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_FALSE(state.spkcachePreds);
}

TEST(SortformerStateUpdater, TheFifoMovesItsOldestFramesToTheCacheWhenFull)
{
    const SortformerStateUpdater updater(SortformerConfig::defaultConfig());
    SortformerStreamingState state(SortformerConfig::defaultConfig());
    // Six chunks add 6 core frames each, 36 in all, still within the FIFO's 40.
    for (int chunk = 0; chunk < 6; ++chunk) {
        feedChunk(updater, state, chunk);
    }
    EXPECT_EQ(state.fifoLength, 36);
    EXPECT_EQ(state.spkcacheLength, 0);
    feedChunk(updater, state, 6);
    // The seventh chunk makes 42 > 40, and 31 of the oldest frames move to the cache, leaving 42 −
    // 31 = 11.
    EXPECT_EQ(state.fifoLength, 11);
    EXPECT_EQ(state.spkcacheLength, 31);
    EXPECT_FALSE(state.spkcachePreds);
    // The oldest frames went: chunk 0's core first, then each later chunk's
    // (after its frame of left context), up to the first of chunk 5's.
    EXPECT_EQ(state.spkcache[0], 0.0f);
    // Slot 6 holds chunk 1's first core frame: 100 plus its one frame of left context, 101.
    EXPECT_EQ(state.spkcache[6 * D], 101.0f);
    // Chunks 0–4 moved 30 frames and chunk 5 moved its first core frame, 501, so the FIFO now
    // starts at 502.
    EXPECT_EQ(state.fifo[0], 502.0f);
    EXPECT_EQ(state.fifoPreds->size(), 11u * 4);
}

// Seven moves of 31 frames take the cache past 188: its probabilities are
// then the model's for the 186 frames it was given, then the moved frames'.
TEST(SortformerStateUpdater, TheFirstCompressionKeepsExactlyTheCacheLength)
{
    const SortformerStateUpdater updater(SortformerConfig::defaultConfig());
    SortformerStreamingState state(SortformerConfig::defaultConfig());
    int chunk = 0;
    // Each move adds 31 frames: six moves reach 186 without passing 188.
    while (state.spkcacheLength < 186) {
        feedChunk(updater, state, chunk++);
    }
    EXPECT_FALSE(state.spkcachePreds);
    // The next move takes the cache to 217, and compression is what first gives it probabilities.
    while (!state.spkcachePreds) {
        feedChunk(updater, state, chunk++);
    }
    EXPECT_EQ(state.spkcacheLength, 188);
    ASSERT_EQ(state.spkcachePreds->size(), 188u * 4);
    ASSERT_EQ(state.spkcache.size(), 188u * D);

    const auto predsOf = [&](std::size_t slot) {
        return Frame { (*state.spkcachePreds)[slot * 4], (*state.spkcachePreds)[slot * 4 + 1],
            (*state.spkcachePreds)[slot * 4 + 2], (*state.spkcachePreds)[slot * 4 + 3] };
    };
    // Speaker 0 (the cached frames) keeps its 145 best, speaker 1 (the moved
    // ones) all 31, each followed by three silence slots; speakers 2 and 3
    // have only theirs.
    std::vector<std::pair<std::size_t, Frame>> expected;
    for (std::size_t slot = 0; slot < 188; ++slot) {
        const bool speakerZero = slot < 145;
        const bool speakerOne = slot >= 148 && slot < 179;
        expected.emplace_back(slot,
            speakerZero      ? Frame { 0.9f, 0, 0, 0 }
                : speakerOne ? Frame { 0, 0.9f, 0, 0 }
                             : Frame { 0, 0, 0, 0 });
    }
    for (const auto& [slot, frame] : expected) {
        EXPECT_EQ(predsOf(slot), frame) << "slot " << slot;
    }
    // The cached frames keep their order: slots 0 and 1 hold chunk 0's embeddings 0 and 1, and
    // slot 145, a silence slot, reads 0.
    EXPECT_EQ(state.spkcache[145 * D], 0.0f);
    EXPECT_EQ(state.spkcache[0], 0.0f);
    EXPECT_EQ(state.spkcache[1 * D], 1.0f);
}

// spkcacheLen 8 with one silence slot per speaker: per speaker one slot,
// strong boost for 1 frame, weak boost for 2, and a speaker needs 1 positive
// score before its others go. Scores of a lone speaker at p are ln p + ln 2.
TEST(SortformerStateUpdater, CompressionByHand)
{
    SortformerConfig config;
    config.spkcacheLen = 8;
    config.spkcacheSilFramesPerSpk = 1;
    config.strongBoostRate = 1.0f;
    config.weakBoostRate = 2.0f;
    config.minPosScoresRate = 1.0f;
    const SortformerStateUpdater updater(config);
    const std::int64_t none = -1;
    const struct {
        const char* what;
        std::vector<Frame> preds;
        // Cache frame per slot; none for a silence slot.
        std::vector<std::int64_t> slots;
    } cases[] = {
        // Speaker 0 frames 0 and 3 and speaker 1 frames 2 and 5 score ln 0.9
        // + ln 2; the strong boost goes to the earlier of each pair, the weak
        // one to both, so 3 and 5 tie for the last slot and speaker 0's
        // smaller position wins. Frame 4 (both at 0.9) scores below 0;
        // frames 8 and 9 gain the newest frames' bonus.
        { "ties and boosts",
            { { 0.9f, 0, 0, 0 }, { 0.6f, 0, 0, 0 }, { 0, 0.9f, 0, 0 }, { 0.9f, 0, 0, 0 }, { 0.9f, 0.9f, 0, 0 },
                { 0, 0.9f, 0, 0 }, { 0, 0, 0.7f, 0 }, { 0.55f, 0, 0, 0 }, { 0, 0.6f, 0, 0 }, { 0.8f, 0, 0, 0 } },
            { 0, 3, none, 2, none, 6, none, none } },
        // Only two scores above −∞: the slots left over hold no frame and
        // come last.
        { "too few candidates",
            { { 0, 0, 0, 0 }, { 0, 0.9f, 0, 0 }, { 0.5f, 0, 0, 0 }, { 0.2f, 0.2f, 0.1f, 0 }, { 0, 0, 0, 0.5f },
                { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.9f, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
            { 7, none, 1, none, none, none, none, none } },
    };
    // Ten cache frames with embeddings 100 to 109 are compressed to 8. Silence slots must take the
    // mean silence embedding, 0.5, and zero probabilities; the check reads the first and last
    // dimensions.
    for (const auto& c : cases) {
        SortformerStreamingState state(config);
        state.spkcache = embeddings(10, 100.0f);
        state.spkcacheLength = 10;
        state.spkcachePreds = std::vector<float>();
        for (const Frame& frame : c.preds) {
            state.spkcachePreds->insert(state.spkcachePreds->end(), frame.begin(), frame.end());
        }
        state.meanSilenceEmbedding.assign(D, 0.5f);
        updater.compressSpkcache(state);

        ASSERT_EQ(state.spkcacheLength, 8) << c.what;
        ASSERT_EQ(state.spkcache.size(), 8u * D) << c.what;
        for (std::size_t slot = 0; slot < 8; ++slot) {
            const std::int64_t frame = c.slots[slot];
            // A kept frame's embedding is 100 plus its index.
            const float embedding = frame == none ? 0.5f : 100.0f + static_cast<float>(frame);
            const Frame preds = frame == none ? Frame {} : c.preds[static_cast<std::size_t>(frame)];
            EXPECT_EQ(state.spkcache[slot * D], embedding) << c.what << ", slot " << slot;
            EXPECT_EQ(state.spkcache[slot * D + D - 1], embedding) << c.what << ", slot " << slot;
            for (std::size_t speaker = 0; speaker < 4; ++speaker) {
                EXPECT_EQ((*state.spkcachePreds)[slot * 4 + speaker], preds[speaker])
                    << c.what << ", slot " << slot << ", speaker " << speaker;
            }
        }
    }
}

// With fifoLen 0 every chunk frame moves on at once.
TEST(SortformerStateUpdater, SilentFramesSumBelowTheThreshold)
{
    SortformerConfig config;
    config.chunkLen = 1;
    config.fifoLen = 0;
    // One frame per chunk and an update every chunk, so each frame is judged for silence as it
    // reaches the cache.
    config.spkcacheUpdatePeriod = 1;
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    const struct {
        Frame preds;
        float embedding;
        std::int64_t silentFrames;
        float mean;
    } frames[] = {
        { { 0.1f, 0.1f, 0, 0 }, 7.0f, 0, 0.0f },
        { { 0.1f, 0.09f, 0, 0 }, 1.0f, 1, 1.0f },
        { { 0.0f, 0.0f, 0, 0 }, 3.0f, 2, 2.0f },
        { { 0.5f, 0.0f, 0, 0 }, 9.0f, 2, 2.0f },
    };
    for (const auto& frame : frames) {
        // Zero probabilities for the frames already cached, then the single chunk frame's own.
        const auto preds = joined(
            { std::vector<float>(static_cast<std::size_t>(state.spkcacheLength) * 4, 0.0f), repeated(frame.preds, 1) });
        updater.streamingUpdate(state, std::vector<float>(D, frame.embedding), preds, 0, 0);
        EXPECT_EQ(state.silenceFrameCount, frame.silentFrames) << frame.embedding;
        EXPECT_EQ(state.meanSilenceEmbedding[0], frame.mean) << frame.embedding;
        EXPECT_EQ(state.meanSilenceEmbedding[D - 1], frame.mean) << frame.embedding;
    }
    EXPECT_EQ(state.fifoLength, 0);
    // All four frames went on to the cache.
    EXPECT_EQ(state.spkcacheLength, 4);
}

TEST(SortformerStateUpdater, ShortInputsAreRejectedNamingWhatIsMissing)
{
    const SortformerStateUpdater updater(SortformerConfig::defaultConfig());
    SortformerStreamingState withFifo(SortformerConfig::defaultConfig());
    // After one first chunk, withFifo holds 6 FIFO frames.
    updater.streamingUpdate(withFifo, embeddings(13), std::vector<float>(13 * 4, 0.3f), 0, 7);
    const auto fresh = [] { return SortformerStreamingState(SortformerConfig::defaultConfig()); };
    const struct {
        const char* what;
        SortformerStreamingState state;
        std::vector<float> chunk;
        std::int64_t preds;
        std::int64_t left;
        SortformerErrorKind kind;
        std::string message;
    } cases[] = {
        { "FIFO", withFifo, embeddings(14), 5 * 4, 1, SortformerErrorKind::insufficientPredsLength,
            "Insufficient preds length: Not enough predictions for FIFO in streaming update: 24 > 20" },
        { "chunk", fresh(), embeddings(13), 5 * 4, 0, SortformerErrorKind::insufficientPredsLength,
            "Insufficient preds length: Not enough predictions for chunk in streaming update: 24 > 20" },
        { "look-ahead one frame short", fresh(), embeddings(13), 12 * 4, 0,
            SortformerErrorKind::insufficientPredsLength,
            "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: 52 > "
            "48" },
        { "look-ahead of a later chunk", withFifo, embeddings(14), (6 + 14) * 4 - 1, 1,
            SortformerErrorKind::insufficientPredsLength,
            "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: 80 > "
            "79" },
        { "fewer frames than the contexts", fresh(), embeddings(7), 7 * 4, 1,
            SortformerErrorKind::insufficientChunkLength,
            "Insufficient chunk length: Not enough chunk embeddings for streaming update: 4096 > 3584" },
    };
    for (const auto& c : cases) {
        SortformerStreamingState state = c.state;
        const auto error = sortformerErrorOf([&] {
            updater.streamingUpdate(
                state, c.chunk, std::vector<float>(static_cast<std::size_t>(c.preds), 0.7f), c.left, 7);
        });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), c.kind) << c.what;
        EXPECT_STREQ(error->what(), c.message.c_str()) << c.what;
        // Only the FIFO's probabilities may have been refreshed.
        SortformerStreamingState expected = c.state;
        // The FIFO probabilities are replaced whenever the predictions cover the FIFO, before a
        // later check fails. In the later-chunk case, 79 values cover the 24 of the FIFO, so they
        // become 0.7. In the FIFO case, 20 < 24 leaves the state as it was.
        if (c.state.fifoLength > 0 && c.preds >= c.state.fifoLength * 4) {
            expected.fifoPreds = std::vector<float>(static_cast<std::size_t>(c.state.fifoLength) * 4, 0.7f);
        }
        EXPECT_EQ(state, expected) << c.what;
    }
}

TEST(SortformerStateUpdater, AStateWhoseListsDisagreeIsRefused)
{
    const SortformerStateUpdater updater(SortformerConfig::defaultConfig());
    // Each break makes a length and its arrays disagree: FIFO length 3 with no FIFO rows, one
    // cache row at length 0, cache probabilities for an empty cache, or the state cleanup()
    // leaves. Each must be refused as invalidState without changing the state.
    const std::function<void(SortformerStreamingState&)> breaks[] = {
        [](auto& s) { s.fifoLength = 3; },
        [](auto& s) { s.spkcache.resize(D); },
        [](auto& s) { s.spkcachePreds = std::vector<float>(4); },
        [](auto& s) { s.cleanup(); },
    };
    for (const auto& breakState : breaks) {
        SortformerStreamingState state(SortformerConfig::defaultConfig());
        breakState(state);
        const SortformerStreamingState before = state;
        const auto error = sortformerErrorOf(
            [&] { updater.streamingUpdate(state, embeddings(13), std::vector<float>(13 * 4), 0, 7); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), SortformerErrorKind::invalidState);
        EXPECT_EQ(state, before);
    }
}

TEST(SortformerStateUpdater, ApplySigmoid)
{
    EXPECT_TRUE(SortformerStateUpdater::applySigmoid({}).empty());
    // 1 ÷ (1 + e⁻ˣ): 0 gives exactly 0.5, and ±2 give values that sum to 1.
    const auto values = SortformerStateUpdater::applySigmoid(std::vector<float> { 0.0f, 2.0f, -2.0f });
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_NEAR(values[1], 0.8807971f, 1e-6f);
    EXPECT_NEAR(values[2], 0.1192029f, 1e-6f);
}

} // namespace
