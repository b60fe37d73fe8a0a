/*
 * Checks SortformerConfig and SortformerPostProcessingConfig through their public surface. It
 * covers preset values and the sizes derived from them, which fields decide model compatibility,
 * and how the memberwise initializer corrects out-of-range sizes. It also covers which
 * configurations construction or checkSupported() reject, and how seconds convert to 0.08 s
 * frames. Most tests loop over a table of cases and tag every failed expectation with the case's
 * label. Expected throws are caught through sortformerErrorOf, whose result the tests treat as set
 * only when the call threw, and then read its kind and message.
 */
#include "Murmuro/diarization/SortformerPostProcessingConfig.h"
#include "Murmuro/diarization/SortformerSegment.h"
#include "Murmuro/diarization/tests/SortformerFixtures.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/SortformerError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Murmuro::SortformerConfig;
using Murmuro::SortformerErrorKind;
using Murmuro::SortformerPostProcessingConfig;
using Murmuro::testing::sortformerErrorOf;

// Largest int64, used to push size sums and products past 64 bits.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

// Builds a config through the memberwise initializer with left context 1, look-ahead 7 and the
// preset thresholds and boost rates. Only the sizes and score threshold that the correction and
// rejection tests exercise are varied. Any correction or throw happens inside this call.
SortformerConfig memberwise(std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t spkcacheLen,
    std::int64_t spkcacheUpdatePeriod, std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold = 0.25f)
{
    return SortformerConfig(chunkLen, 1, 7, fifoLen, spkcacheLen, spkcacheUpdatePeriod, 0.2f, spkcacheSilFramesPerSpk,
        predScoreThreshold, 0.05f, 0.75f, 1.5f, 0.5f, false);
}

// Chunk mel frames are (left + core + right) * 8 and core frames are core * 8. The defaults give
// (1 + 6 + 7) * 8 = 112 and 48. The high-latency preset gives (1 + 340 + 40) * 8 = 3048 and 2720.
TEST(SortformerConfig, PresetsAndTheirDerivedSizes)
{
    const struct {
        const SortformerConfig* preset;
        std::int64_t chunkLen, chunkRightContext, fifoLen, spkcacheUpdatePeriod, chunkMelFrames, coreFrames;
    } cases[] = {
        { &SortformerConfig::defaultConfig(), 6, 7, 40, 31, 112, 48 },
        { &SortformerConfig::nvidiaLowLatency(), 6, 7, 188, 144, 112, 48 },
        { &SortformerConfig::nvidiaHighLatency(), 340, 40, 40, 340, 3048, 2720 },
    };
    for (const auto& c : cases) {
        const SortformerConfig& preset = *c.preset;
        EXPECT_EQ(preset.chunkLen, c.chunkLen);
        EXPECT_EQ(preset.chunkLeftContext, 1);
        EXPECT_EQ(preset.chunkRightContext, c.chunkRightContext);
        EXPECT_EQ(preset.fifoLen, c.fifoLen);
        EXPECT_EQ(preset.spkcacheLen, 188);
        EXPECT_EQ(preset.spkcacheUpdatePeriod, c.spkcacheUpdatePeriod);
        EXPECT_EQ(preset.spkcacheSilFramesPerSpk, 3);
        EXPECT_FALSE(preset.debugMode);
        EXPECT_EQ(preset.silenceThreshold, 0.2f);
        EXPECT_EQ(preset.predScoreThreshold, 0.25f);
        EXPECT_EQ(preset.scoresBoostLatest, 0.05f);
        EXPECT_EQ(preset.strongBoostRate, 0.75f);
        EXPECT_EQ(preset.weakBoostRate, 1.5f);
        EXPECT_EQ(preset.minPosScoresRate, 0.5f);
        EXPECT_EQ(preset.chunkMelFrames(), c.chunkMelFrames);
        EXPECT_EQ(preset.coreFrames(), c.coreFrames);
        EXPECT_EQ(preset.frameDurationSeconds(), 0.08f);
        EXPECT_TRUE(preset.isCompatible(preset));
    }
    EXPECT_EQ(SortformerConfig(), SortformerConfig::defaultConfig());
}

// Compatibility is expected to depend only on the chunk's total mel frames and the FIFO and cache
// lengths; thresholds, the update period and debug mode do not count. Moving a frame from core to
// look-ahead keeps 1 + 5 + 8 = 14 frames, while a left context of 2 makes 15.
TEST(SortformerConfig, CompatibilityFollowsTheModelInputShapesOnly)
{
    const SortformerConfig& base = SortformerConfig::defaultConfig();
    // Copies the defaults and applies one change, so each case differs from base only in the
    // fields it names.
    const auto with = [&](const std::function<void(SortformerConfig&)>& change) {
        SortformerConfig config = base;
        change(config);
        return config;
    };
    const struct {
        const char* what;
        SortformerConfig other;
        bool compatible;
    } cases[] = {
        { "same chunk frames, FIFO 188", SortformerConfig::nvidiaLowLatency(), false },
        { "debug mode", with([](auto& c) { c.debugMode = true; }), true },
        { "thresholds and period",
            with([](auto& c) { c.silenceThreshold = 0.4f, c.predScoreThreshold = 0.3f, c.spkcacheUpdatePeriod = 10; }),
            true },
        { "core moved into the look-ahead", with([](auto& c) { c.chunkLen = 5, c.chunkRightContext = 8; }), true },
        { "cache one frame shorter", with([](auto& c) { c.spkcacheLen = 187; }), false },
        { "one chunk frame more", with([](auto& c) { c.chunkLeftContext = 2; }), false },
    };
    // Checked in both directions, so the relation must be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(base.isCompatible(c.other), c.compatible) << c.what;
        EXPECT_EQ(c.other.isCompatible(base), c.compatible) << c.what;
    }
}

// Expected corrections: a chunk of 0 becomes 1, and a cache of 10 with 3 silence frames per
// speaker is raised to 16. The update period is clamped to between chunkLen and fifoLen +
// chunkLen, so 500 becomes 40 + 6 = 46 and 2 becomes 6. The last case shows the clamp uses the
// corrected chunk: chunk 0 becomes 1, and with FIFO 0 both bounds are 1.
TEST(SortformerConfig, TheMemberwiseInitializerCorrectsItsArguments)
{
    const struct {
        const char* what;
        SortformerConfig config;
        std::int64_t chunkLen, spkcacheLen, spkcacheUpdatePeriod;
    } cases[] = {
        { "chunk of 0", memberwise(0, 40, 188, 31, 3), 1, 188, 31 },
        { "cache below the silence slots", memberwise(6, 40, 10, 31, 3), 6, 16, 31 },
        { "period beyond FIFO plus chunk", memberwise(6, 40, 188, 500, 3), 6, 188, 46 },
        { "period below the chunk", memberwise(6, 40, 188, 2, 3), 6, 188, 6 },
        { "period after the chunk correction", memberwise(0, 0, 188, 0, 3), 1, 188, 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config.chunkLen, c.chunkLen) << c.what;
        EXPECT_EQ(c.config.spkcacheLen, c.spkcacheLen) << c.what;
        EXPECT_EQ(c.config.spkcacheUpdatePeriod, c.spkcacheUpdatePeriod) << c.what;
    }
    // Arguments outside the corrected set are expected to be stored as given.
    const SortformerConfig stored(6, 2, 9, 40, 188, 31, 0.3f, 3, 0.35f, 0.06f, 0.7f, 1.4f, 0.6f, true);
    EXPECT_EQ(stored.chunkLeftContext, 2);
    EXPECT_EQ(stored.chunkRightContext, 9);
    EXPECT_EQ(stored.silenceThreshold, 0.3f);
    EXPECT_EQ(stored.predScoreThreshold, 0.35f);
    EXPECT_EQ(stored.scoresBoostLatest, 0.06f);
    EXPECT_EQ(stored.strongBoostRate, 0.7f);
    EXPECT_EQ(stored.weakBoostRate, 1.4f);
    EXPECT_EQ(stored.minPosScoresRate, 0.6f);
    EXPECT_TRUE(stored.debugMode);
}

// Some cases throw while the memberwise initializer runs. The others mutate a default-constructed
// config after construction, bypassing the corrections, so only checkSupported() can catch them.
// Every error must be a configurationError.
TEST(SortformerConfig, ConfigurationsOutsideTheSupportedRangeAreRejected)
{
    // Returns a deferred call, so the mutation and the check run inside sortformerErrorOf rather
    // than while the table is being built.
    const auto changed = [](const std::function<void(SortformerConfig&)>& change) {
        return [change] {
            SortformerConfig config;
            change(config);
            config.checkSupported();
        };
    };
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        { "silence slots overflowing", [] { memberwise(6, 40, 188, 31, kHuge); } },
        { "FIFO plus chunk overflowing", [] { memberwise(6, kHuge, 188, 31, 3); } },
        { "score threshold above 1", [] { memberwise(6, 40, 188, 31, 3, 1.5f); } },
        { "score threshold not a number", [] { memberwise(6, 40, 188, 31, 3, std::nanf("")); } },
        { "threshold set above 1", changed([](auto& c) { c.predScoreThreshold = 1.01f; }) },
        { "chunk set to 0", changed([](auto& c) { c.chunkLen = 0; }) },
        { "negative look-ahead", changed([](auto& c) { c.chunkRightContext = -1; }) },
        { "negative cache", changed([](auto& c) { c.spkcacheLen = -4; }) },
        { "chunk frames overflowing", changed([](auto& c) { c.chunkLen = kHuge / 4; }) },
        { "cache sizes overflowing", changed([](auto& c) { c.spkcacheUpdatePeriod = kHuge - 100; }) },
        // Sizes that fit 64 bits but no allocation: 2^40 frames of 512 values.
        { "FIFO beyond memory", changed([](auto& c) { c.fifoLen = std::int64_t { 1 } << 40; }) },
        { "cache beyond memory", changed([](auto& c) { c.spkcacheLen = std::int64_t { 1 } << 40; }) },
        { "chunk beyond memory", changed([](auto& c) { c.chunkLen = std::int64_t { 1 } << 40; }) },
        { "silence slots beyond memory",
            changed([](auto& c) { c.spkcacheSilFramesPerSpk = std::int64_t { 1 } << 40; }) },
        { "a FIFO of 2^15 frames", changed([](auto& c) { c.fifoLen = 32768; }) },
    };
    for (const auto& c : cases) {
        const auto error = sortformerErrorOf(c.call);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), SortformerErrorKind::configurationError) << c.what;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the prefix.
        EXPECT_EQ(std::string(error->what()).rfind("Configuration error: ", 0), 0u) << c.what;
    }
    // Boundaries that must pass: a threshold of exactly 1.0, the high-latency preset with its
    // 3048-frame chunk, and a FIFO of 32000 frames, where 32768 fails.
    EXPECT_NO_THROW(memberwise(6, 40, 188, 31, 3, 1.0f).checkSupported());
    EXPECT_NO_THROW(SortformerConfig::nvidiaHighLatency().checkSupported());
    EXPECT_NO_THROW(changed([](auto& c) { c.fifoLen = 32000; })());
}

TEST(SortformerPostProcessingConfig, SecondsRoundToFramesHalvesAwayFromZero)
{
    const SortformerPostProcessingConfig& defaults = SortformerPostProcessingConfig::defaultConfig();
    EXPECT_EQ(defaults.onsetThreshold, 0.5f);
    EXPECT_EQ(defaults.offsetThreshold, 0.5f);
    EXPECT_EQ(defaults.minFramesOn, 0);
    EXPECT_FALSE(defaults.maxStoredFrames.has_value());

    const struct {
        float seconds;
        std::int64_t frames;
    } cases[] = { { 0.25f, 3 }, { 0.2f, 3 }, { 0.1f, 1 }, { 0.04f, 1 }, { 0.0f, 0 }, { -0.2f, -3 } };
    for (const auto& c : cases) {
        SortformerPostProcessingConfig config;
        config.setMinDurationOn(c.seconds);
        EXPECT_EQ(config.minFramesOn, c.frames) << c.seconds;
        EXPECT_EQ(config.minDurationOn(), 0.08f * static_cast<float>(c.frames)) << c.seconds;
    }
    // The arguments run onset and offset thresholds, onset and offset pads, minimum on and off
    // durations, then the stored-frame cap. An onset pad of 0.2 s becomes 3 frames and reads back
    // as 0.24 s.
    const auto fromSeconds = SortformerPostProcessingConfig::fromSeconds(0.6f, 0.4f, 0.2f, 0.1f, 0.25f, 0.04f, 100);
    EXPECT_EQ(fromSeconds.onsetThreshold, 0.6f);
    EXPECT_EQ(fromSeconds.offsetThreshold, 0.4f);
    EXPECT_EQ(fromSeconds.onsetPadFrames, 3);
    EXPECT_EQ(fromSeconds.offsetPadFrames, 1);
    EXPECT_EQ(fromSeconds.minFramesOn, 3);
    EXPECT_EQ(fromSeconds.minFramesOff, 1);
    EXPECT_EQ(fromSeconds.maxStoredFrames, 100);
    EXPECT_EQ(fromSeconds.onsetPadSeconds(), 0.24f);
    EXPECT_EQ(fromSeconds.offsetPadSeconds(), 0.08f);
    EXPECT_EQ(fromSeconds.minDurationOff(), 0.08f);
}

// Infinite, NaN and 1e30 seconds (1e30 / 0.08 lies far beyond int64) must throw and leave the
// frame field at its 0 default. SortformerSegment::fromTimes and fromSeconds must refuse the same
// values.
TEST(SortformerPostProcessingConfig, SecondsWithoutAFrameCountAreRejected)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float seconds : { infinity, -infinity, std::nanf(""), 1e30f }) {
        SortformerPostProcessingConfig config;
        const auto error = sortformerErrorOf([&] { config.setOffsetPadSeconds(seconds); });
        ASSERT_TRUE(error) << seconds;
        EXPECT_EQ(error->kind(), SortformerErrorKind::configurationError) << seconds;
        EXPECT_EQ(config.offsetPadFrames, 0) << seconds;
        EXPECT_TRUE(sortformerErrorOf([&] { Murmuro::SortformerSegment::fromTimes(0, 0.0f, seconds, true); }));
    }
    EXPECT_TRUE(sortformerErrorOf(
        [&] { SortformerPostProcessingConfig::fromSeconds(0.5f, 0.5f, 0.0f, 0.0f, infinity, 0.0f, std::nullopt); }));
}

} // namespace
