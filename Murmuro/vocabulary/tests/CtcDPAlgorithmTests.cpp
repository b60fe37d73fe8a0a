/*
 * Tests the CTC keyword-spotting routines on small hand-built frame grids: single and multiple
 * spotting, wildcard tokens, ids outside the columns, clamping of the search window, merging of
 * overlapping hits, fallback when no local maximum exists, and NaN scores.
 */
#include "Murmuro/vocabulary/CtcDPAlgorithm.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace Murmuro;

namespace {

using Hit = CtcDPAlgorithm::Hit;
using Frames = CtcDPAlgorithm::Frames;

// Two columns, a = 0 and b = 1, one row per frame.
Frames framesOf(const std::vector<float>& a, const std::vector<float>& b)
{
    Frames frames;
    for (std::size_t t = 0; t < a.size(); ++t) {
        frames.push_back({ a[t], b[t] });
    }
    return frames;
}

// Token a peaks at frame 1 and b at frame 3, each at -0.1 against -5 everywhere else.
const Frames kFiveFrames = framesOf({ -5, -0.1f, -5, -5, -5 }, { -5, -5, -5, -0.1f, -5 });

} // namespace

TEST(CtcDPAlgorithm, AKeywordIsFoundOnceAtTheFrameOfItsLastToken)
{
    const auto hits = CtcDPAlgorithm::ctcWordSpotMultiple(kFiveFrames, { 0, 1 }, -15.0f, true);
    // The hit scores the mean of the two peaks, (-0.1 + -0.1) / 2.
    EXPECT_EQ(hits, (std::vector<Hit> { { (-0.1f + -0.1f) / 2.0f, 3, 4 } }));
}

TEST(CtcDPAlgorithm, AWildcardTakesAFrameWithoutAScore)
{
    const Frames frames = framesOf({ -1, -1, -1, -1 }, { -0.5f, -3, -2, -4 });
    // b at frame 0 cannot follow the wildcard; its best place after it is frame 2.
    const auto hit = CtcDPAlgorithm::ctcWordSpotConstrained(frames, { -1, 1 }, 0, 4);
    // Only b is scored, so the hit's score is b's -2 at frame 2 alone.
    EXPECT_EQ(hit, (Hit { -2.0f, 2, 3 }));
    EXPECT_EQ(CtcDPAlgorithm::nonWildcardCount({ -1, 1, -1 }), 1);
    // A keyword made only of wildcards scores 0.
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(frames, { -1, -1 }, 0, 4).score, 0.0f);
}

TEST(CtcDPAlgorithm, AnIdOutsideTheRowsCannotBePlaced)
{
    // Id 2 has no column in two-column frames, so no hit appears even with a threshold near the
    // float minimum.
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple(kFiveFrames, { 0, 2 }, -FLT_MAX / 4, true).empty());
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple(kFiveFrames, { -2 }, -1e30f, false).empty());
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, { 0, 2 }, 1, 5), (Hit { -FLT_MAX / 2, 1, 1 }));
}

TEST(CtcDPAlgorithm, TheConstrainedWindowIsClampedToTheFrames)
{
    const auto whole = CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, { 0, 1 }, 0, 5);
    EXPECT_EQ(whole, (Hit { -0.1f, 3, 4 }));
    // A window reaching past both ends is clamped to frames 0 to 5 and gives the same hit.
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, { 0, 1 }, -5, 99), whole);
    // Frames 2..4 still place a at 2 and b at 3.
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, { 0, 1 }, 2, 5), (Hit { (-5.0f - 0.1f) / 2, 3, 4 }));

    const float negativeInfinity = -std::numeric_limits<float>::infinity();
    const struct {
        int start;
        int end;
        Hit expected;
    } impossible[] = {
        { 3, 3, { negativeInfinity, 3, 3 } },
        { 4, 2, { negativeInfinity, 4, 4 } },
        { -3, -1, { negativeInfinity, 0, 0 } },
        { 4, 5, { negativeInfinity, 4, 4 } },
    };
    for (const auto& c : impossible) {
        EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, { 0, 1 }, c.start, c.end), c.expected)
            << c.start << ".." << c.end;
    }
    // An empty keyword also scores negative infinity.
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(kFiveFrames, {}, 0, 5), (Hit { negativeInfinity, 0, 0 }));
}

// A hit ending at the frame where the next one starts counts as overlapping, one starting a frame
// later does not; equal scores merge into the joined span, and input order does not change the
// result.
TEST(CtcDPAlgorithm, OverlappingHitsMergeIntoTheBetterOne)
{
    const struct {
        std::vector<Hit> hits;
        std::vector<Hit> merged;
    } cases[] = {
        { { { -9.0f, 10, 11 }, { -8.0f, 11, 12 } }, { { -8.0f, 11, 12 } } },
        { { { -8.0f, 10, 11 }, { -8.0f, 11, 12 } }, { { -8.0f, 10, 12 } } },
        { { { -8.0f, 11, 12 }, { -9.0f, 10, 11 } }, { { -8.0f, 11, 12 } } },
        { { { -8.0f, 10, 11 }, { -9.0f, 12, 13 } }, { { -8.0f, 10, 11 }, { -9.0f, 12, 13 } } },
        { { { -7.0f, 0, 9 }, { -9.0f, 2, 3 }, { -6.0f, 9, 10 } }, { { -6.0f, 9, 10 } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CtcDPAlgorithm::mergedOverlaps(c.hits), c.merged);
    }
}

TEST(CtcDPAlgorithm, NoLocalMaximumFallsBackToTheBestScore)
{
    // A rising score ends at the last frame; below the threshold nothing.
    const Frames frames = framesOf({ -9, -8, -7 }, { 0, 0, 0 });
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotMultiple(frames, { 0 }, -7.5f, false), (std::vector<Hit> { { -7.0f, 2, 3 } }));
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple(frames, { 0 }, -6.0f, false).empty());
    // Four tokens cannot fit into three frames.
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple(frames, { 0, 0, 0, 0 }, -100.0f, false).empty());
    EXPECT_TRUE(CtcDPAlgorithm::ctcWordSpotMultiple({}, { 0 }, -100.0f, false).empty());
}

TEST(CtcDPAlgorithm, NotANumberNeverWinsAComparison)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Frames frames = framesOf({ -1, nan, -3 }, { 0, 0, 0 });
    // The NaN frame is skipped rather than emitted, so the token stays at
    // frame 0.
    EXPECT_EQ(CtcDPAlgorithm::ctcWordSpotConstrained(frames, { 0 }, 0, 3), (Hit { -1.0f, 0, 1 }));
}
