/*
 * Tests the Sortformer post-processing path: segment geometry, how chunk predictions are looked
 * up, and the timeline that turns per-frame speaker probabilities into finalized and tentative
 * segments. The helpers build four-speaker frame arrays in which only speaker 0 is non-zero, wrap
 * them as chunks of confirmed and tentative frames, and set pads and minimum lengths on a config.
 * The timeline tests take one of two routes. Either the timeline is built from a whole list in one
 * pass, or chunks are fed through addChunk and then finalize. Each test checks which segments are
 * confirmed, which stay open, and how stored frames are trimmed under maxStoredFrames.
 */
#include "Murmuro/diarization/SortformerChunkResult.h"
#include "Murmuro/diarization/SortformerPostProcessingConfig.h"
#include "Murmuro/diarization/SortformerSegment.h"
#include "Murmuro/diarization/SortformerTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using Murmuro::SortformerChunkResult;
using Murmuro::SortformerPostProcessingConfig;
using Murmuro::SortformerSegment;
using Murmuro::SortformerTimeline;

// Half-open frame range [start, end). It compares segments by position alone, and its defaulted
// equality lets EXPECT_EQ compare whole vectors of spans.
struct Span {
    std::int64_t start;
    std::int64_t end;
    bool operator==(const Span&) const = default;
};

// gtest finds this by argument-dependent lookup, so failing span comparisons print as "[start,
// end)" rather than as raw bytes.
void PrintTo(const Span& span, std::ostream* out)
{
    *out << "[" << span.start << ", " << span.end << ")";
}

// Drops the speaker, id and finalized flag, so the assertions below compare frame positions only.
std::vector<Span> spans(const std::vector<SortformerSegment>& segments)
{
    std::vector<Span> result;
    for (const auto& segment : segments) {
        result.push_back({ segment.startFrame, segment.endFrame });
    }
    return result;
}

// Four values per frame: speaker 0's probability, then zeros.
std::vector<float> speakerZero(const std::vector<float>& probabilities)
{
    std::vector<float> values;
    for (const float p : probabilities) {
        values.insert(values.end(), { p, 0.0f, 0.0f, 0.0f });
    }
    return values;
}

// Every chunk passes 0 as its first constructor argument, and each frame count is its vector's
// length. The floats come through speakerZero, four per frame.
SortformerChunkResult chunk(const std::vector<float>& confirmed, const std::vector<float>& tentative = {})
{
    return SortformerChunkResult(0, speakerZero(confirmed), static_cast<std::int64_t>(confirmed.size()),
        speakerZero(tentative), static_cast<std::int64_t>(tentative.size()));
}

// Leaving maxStored unset leaves maxStoredFrames empty, which the trimming test contrasts with a
// cap of 100.
SortformerPostProcessingConfig configWith(std::int64_t onsetPad, std::int64_t offsetPad, std::int64_t minOn,
    std::int64_t minOff, std::optional<std::int64_t> maxStored = std::nullopt)
{
    SortformerPostProcessingConfig config;
    config.onsetPadFrames = onsetPad;
    config.offsetPadFrames = offsetPad;
    config.minFramesOn = minOn;
    config.minFramesOff = minOff;
    config.maxStoredFrames = maxStored;
    return config;
}

// A frame is 0.08 s here. Frames 5 to 9 give a start of 0.4 s, an end of 0.72 s and a length of 4.
// Two segments built from identical arguments still get different ids.
TEST(SortformerSegment, FramesTimesAndGeometry)
{
    SortformerSegment segment(2, 5, 9, true);
    EXPECT_EQ(segment.length(), 4);
    EXPECT_EQ(segment.startTime(), 0.08f * 5.0f);
    EXPECT_EQ(segment.endTime(), 0.08f * 9.0f);
    EXPECT_EQ(segment.duration(), 0.08f * 4.0f);
    EXPECT_EQ(segment.speakerLabel(), "Speaker 2");
    EXPECT_NE(segment.id(), SortformerSegment(2, 5, 9, true).id());

    const struct {
        std::int64_t start, end;
        bool overlaps;
    } others[] = { { 9, 12, true }, { 10, 12, false }, { 0, 5, true }, { 0, 4, false }, { 6, 7, true } };
    for (const auto& other : others) {
        EXPECT_EQ(segment.overlaps(SortformerSegment(0, other.start, other.end, false)), other.overlaps)
            << other.start << "-" << other.end;
    }
    const auto id = segment.id();
    // absorb([3, 7)) lowers the start to 3 and keeps the end 9. extendEnd(8) and extendStart(4)
    // never shrink the range, so it stays [3, 9). The id, speaker and finalized flag stay those of
    // the absorbing segment.
    segment.absorb(SortformerSegment(3, 3, 7, false));
    segment.extendEnd(8);
    segment.extendStart(4);
    EXPECT_EQ(spans({ segment }), (std::vector<Span> { { 3, 9 } }));
    EXPECT_EQ(segment.id(), id);
    EXPECT_EQ(segment.speakerIndex, 2);
    EXPECT_TRUE(segment.isFinalized);

    // Times go to the nearest frame: 0.2 / 0.08 = 2.5 gives 3 and 0.1 / 0.08 = 1.25 gives 1. A
    // start after the end is kept as given, not swapped.
    const auto fromTimes = SortformerSegment::fromTimes(1, 0.2f, 0.1f, false);
    EXPECT_EQ(fromTimes.startFrame, 3);
    EXPECT_EQ(fromTimes.endFrame, 1);
}

// The arguments are start frame 12, two confirmed frames of four speakers, and one tentative
// frame, so the tentative frames begin at 12 + 2 = 14. The reads take (speaker, frame, speaker
// count): speaker 1 at frame 1 is index 1 * 4 + 1 = 5, which holds 0.6. A frame or speaker outside
// the chunk reads 0 instead of indexing past the data.
TEST(SortformerChunkResult, PredictionsOutsideTheChunkReadZero)
{
    const SortformerChunkResult result(
        12, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f }, 2, { 0.9f, 0.0f, 0.0f, 0.1f }, 1);
    EXPECT_EQ(result.tentativeStartFrame(), 14);
    EXPECT_EQ(result.getSpeakerPrediction(1, 1, 4), 0.6f);
    EXPECT_EQ(result.getSpeakerPrediction(1, 2, 4), 0.0f);
    EXPECT_EQ(result.getSpeakerPrediction(4, 0, 4), 0.0f);
    EXPECT_EQ(result.getTentativePrediction(3, 0, 4), 0.1f);
    EXPECT_EQ(result.getTentativePrediction(0, 1, 4), 0.0f);
}

// One finalized pass over a whole list, the open tail kept tentative.
TEST(SortformerTimeline, HysteresisPadsAndMinimumsInOnePass)
{
    // With zero pads and minimums, a value above 0.5 opens a segment and one below 0.5 closes it.
    // Frame 1 opens and frame 3 (0.4) closes, giving [1, 3). Frames 4 to 6 give [4, 6). The run
    // from frame 8 is still open at the end, so it stays tentative as [8, 10).
    const std::vector<float> example { 0.1f, 0.6f, 0.7f, 0.4f, 0.6f, 0.6f, 0.2f, 0.1f, 0.9f, 0.9f };
    // More cases, each checked with the same config. minFramesOff 1 bridges the one-frame gap at
    // frame 3 and pulls the first onset back to 0, giving [0, 6), while the two-frame gap at 6 and
    // 7 survives. With minFramesOn 2, a two-frame segment is dropped. An onset pad of 3 at frame 1
    // is clamped at 0. An onset at frame 2 with minFramesOff 2 starts at 0.
    const struct {
        const char* what;
        std::vector<float> probabilities;
        SortformerPostProcessingConfig config;
        std::vector<Span> finalized;
        std::vector<Span> tentative;
    } cases[] = {
        { "worked example", example, configWith(0, 0, 0, 0), { { 1, 3 }, { 4, 6 } }, { { 8, 10 } } },
        { "worked example, gaps of 1 closed", example, configWith(0, 0, 0, 1), { { 0, 6 } }, { { 8, 10 } } },
        { "thresholds themselves neither start nor end", { 0.5f, 0.6f, 0.5f, 0.4f, 0.0f }, configWith(0, 0, 0, 0),
            { { 1, 3 } }, {} },
        { "exactly minFramesOn frames is dropped", { 0.0f, 1.0f, 1.0f, 0.0f, 0.0f }, configWith(0, 0, 2, 0), {}, {} },
        { "onset pad stops at frame 0", { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
            configWith(3, 0, 0, 0), { { 0, 2 } }, {} },
        { "first onset within minFramesOff starts at 0", { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f }, configWith(0, 0, 0, 2),
            { { 0, 3 } }, {} },
    };
    for (const auto& c : cases) {
        // With false the list is not finalized, so a segment still open at the last frame is
        // reported as tentative.
        const SortformerTimeline timeline(speakerZero(c.probabilities), c.config, false);
        EXPECT_EQ(spans(timeline.segments()[0]), c.finalized) << c.what;
        EXPECT_EQ(spans(timeline.tentativeSegments()[0]), c.tentative) << c.what;
        EXPECT_EQ(timeline.numFrames(), static_cast<std::int64_t>(c.probabilities.size())) << c.what;
        // Only speaker 0 has non-zero input, so every other speaker must come out with no
        // segments.
        for (std::size_t speaker = 1; speaker < 4; ++speaker) {
            EXPECT_TRUE(timeline.segments()[speaker].empty()) << c.what;
        }
    }
}

TEST(SortformerTimeline, FinalizeKeepsATrailingSegmentOfExactlyMinFramesOn)
{
    const auto config = configWith(0, 0, 2, 0);
    // With finalize set, the trailing [5, 7) is kept even though it is exactly minFramesOn long.
    // The equally long [1, 3) in the middle is dropped as in the one-pass case.
    const SortformerTimeline complete(speakerZero({ 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f }), config, true);
    EXPECT_EQ(spans(complete.segments()[0]), (std::vector<Span> { { 5, 7 } }));
    EXPECT_TRUE(complete.tentativeSegments()[0].empty());

    // A single trailing frame is shorter than minFramesOn 2, so finalizing drops it.
    const SortformerTimeline shorter(speakerZero({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f }), config, true);
    EXPECT_TRUE(shorter.segments()[0].empty());
}

// Six confirmed and seven tentative frames of speech leave one segment open across all 13 frames,
// ending at 13 plus the offset pad. Only the six confirmed frames count toward duration();
// tentativeDuration() covers all 13.
TEST(SortformerTimeline, AChunkStillSpeakingLeavesOneTentativeSegment)
{
    for (const std::int64_t offsetPad : { 0, 2 }) {
        SortformerTimeline timeline(configWith(0, offsetPad, 0, 0));
        timeline.addChunk(chunk(std::vector<float>(6, 0.9f), std::vector<float>(7, 0.9f)));
        EXPECT_TRUE(timeline.segments()[0].empty());
        ASSERT_EQ(timeline.tentativeSegments()[0].size(), 1u);
        const SortformerSegment& open = timeline.tentativeSegments()[0][0];
        EXPECT_EQ(spans({ open }), (std::vector<Span> { { 0, 13 + offsetPad } }));
        EXPECT_FALSE(open.isFinalized);
        EXPECT_EQ(timeline.numFrames(), 6);
        EXPECT_EQ(timeline.numTentative(), 7);
        EXPECT_EQ(timeline.duration(), 0.08f * 6.0f);
        EXPECT_EQ(timeline.tentativeDuration(), 0.08f * 13.0f);

        // The look-ahead is replaced by every chunk and confirmed by finalize().
        timeline.addChunk(chunk({ 0.9f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f }));
        // Both chunks pass start frame 0, yet the second chunk's frames land at 6 to 11, after the
        // stored ones. The 0.2 at frame 7 closes the segment, and the offset pad extends it. The
        // new single-frame look-ahead of 0.0 opens nothing.
        EXPECT_EQ(spans(timeline.segments()[0]), (std::vector<Span> { { 0, 7 + offsetPad } }));
        EXPECT_TRUE(timeline.segments()[0][0].isFinalized);
        EXPECT_TRUE(timeline.tentativeSegments()[0].empty());
        timeline.finalize();
        // finalize() confirms the one look-ahead frame, so 12 confirmed frames become 13.
        EXPECT_EQ(timeline.numFrames(), 13);
        EXPECT_EQ(timeline.numTentative(), 0);
    }
}

// A segment a chunk closes too near its end for the pads or the gap rule is
// carried into the next chunk, which finalizes it or reopens it.
TEST(SortformerTimeline, ASegmentClosedAtTheChunkBoundaryIsCarriedOver)
{
    // Speech in frames 0 to 2 closes at 3 and is padded to [0, 5). That is one frame short of the
    // chunk's end, yet it stays tentative until the next chunk's silence finalizes it.
    SortformerTimeline padded(configWith(0, 2, 0, 0));
    padded.addChunk(chunk({ 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_TRUE(padded.segments()[0].empty());
    EXPECT_EQ(spans(padded.tentativeSegments()[0]), (std::vector<Span> { { 0, 5 } }));
    padded.addChunk(chunk(std::vector<float>(6, 0.0f)));
    EXPECT_EQ(spans(padded.segments()[0]), (std::vector<Span> { { 0, 5 } }));
    EXPECT_TRUE(padded.segments()[0][0].isFinalized);
    EXPECT_TRUE(padded.tentativeSegments()[0].empty());

    // With minFramesOff 2, the three-frame gap after [0, 1) is final. [4, 7) closes one frame
    // before the chunk ends, so a gap short enough to bridge could still follow, and it stays
    // tentative. The next chunk's onset at frame 8 does bridge it, and the closing 0.0 at frame 9
    // yields [4, 9).
    SortformerTimeline gaps(configWith(0, 0, 0, 2));
    gaps.addChunk(chunk({ 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f }));
    EXPECT_EQ(spans(gaps.segments()[0]), (std::vector<Span> { { 0, 1 } }));
    EXPECT_EQ(spans(gaps.tentativeSegments()[0]), (std::vector<Span> { { 4, 7 } }));
    // The onset one frame after [4, 7) reopens it, not the finalized [0, 1).
    gaps.addChunk(chunk({ 1.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ(spans(gaps.segments()[0]), (std::vector<Span> { { 0, 1 }, { 4, 9 } }));

    SortformerTimeline ended(configWith(0, 2, 0, 0));
    ended.addChunk(chunk({ 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f }));
    // finalize() alone confirms the carried segment, with no further chunk.
    ended.finalize();
    EXPECT_EQ(spans(ended.segments()[0]), (std::vector<Span> { { 0, 5 } }));
}

TEST(SortformerTimeline, TrimmingKeepsTheNewestFramesAndTheirStreamNumbers)
{
    // With a cap of 100 frames, the 130 frames fed in keep only the newest 100: frames 30 to 129,
    // stored as 400 floats.
    SortformerTimeline timeline(configWith(0, 0, 0, 0, 100));
    std::vector<float> ramp;
    for (int frame = 0; frame < 130; ++frame) {
        ramp.push_back(static_cast<float>(frame) / 1000.0f);
    }
    timeline.addChunk(chunk({ ramp.begin(), ramp.begin() + 70 }));
    timeline.addChunk(chunk({ ramp.begin() + 70, ramp.end() }, { 0.5f }));
    EXPECT_EQ(timeline.numFrames(), 130);
    ASSERT_EQ(timeline.framePredictions().size(), 400u);
    // Index 0 of the stored array now holds frame 30, while probability() still takes stream frame
    // numbers.
    EXPECT_EQ(timeline.framePredictions()[0], ramp[30]);
    const struct {
        std::int64_t speaker, frame;
        float expected;
    } reads[] = { { 0, 129, ramp[129] }, { 0, 30, ramp[30] }, { 0, 29, 0.0f }, { 0, 0, 0.0f }, { 0, 130, 0.0f },
        { 4, 100, 0.0f }, { 1, 100, 0.0f } };
    for (const auto& read : reads) {
        EXPECT_EQ(timeline.probability(read.speaker, read.frame), read.expected) << read.speaker << "@" << read.frame;
    }
    // Tentative frames are numbered from 0 within the look-ahead, and reading at numTentative() is
    // already out of range.
    EXPECT_EQ(timeline.tentativeProbability(0, 0), 0.5f);
    EXPECT_EQ(timeline.tentativeProbability(0, timeline.numTentative()), 0.0f);

    // reset() clears the frames but keeps the config, cap included.
    timeline.reset();
    EXPECT_EQ(timeline.config().maxStoredFrames, 100);
    EXPECT_EQ(timeline.numFrames(), 0);
    EXPECT_TRUE(timeline.framePredictions().empty());
    EXPECT_EQ(timeline.probability(0, 0), 0.0f);
}

TEST(SortformerTimeline, WithoutACapNothingIsTrimmed)
{
    SortformerTimeline timeline(SortformerPostProcessingConfig::defaultConfig());
    for (int i = 0; i < 30; ++i) {
        timeline.addChunk(chunk(std::vector<float>(6, 0.1f)));
    }
    // All 30 chunks of 6 frames stay stored: 180 frames times 4 speakers is 720 values, and frame
    // 0 is still readable.
    EXPECT_EQ(timeline.framePredictions().size(), 720u);
    EXPECT_EQ(timeline.probability(0, 0), 0.1f);
}

} // namespace
