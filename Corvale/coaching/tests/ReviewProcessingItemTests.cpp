/*
 * Checks three behaviours of the review processing page's items. Tiles with the same text are told
 * apart, and replaceState changes only the tile whose id it is given. Signal levels map to
 * verdicts with boundaries at scores 3 and 1. The trail keeps its three newest entries in order
 * and updates a verdict where the entry already stands.
 */
#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingTrailItem.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using State = ReviewProcessingItem::State;

TEST(ReviewProcessingItem, TilesWithTheSameTextStayDistinct)
{
    // Both tiles have the same text and state; only their random ids differ.
    QList<ReviewProcessingItem> grid {
        { Platform::Uuid::random(), "We should ship it.", State::pending },
        { Platform::Uuid::random(), "We should ship it.", State::pending },
    };
    // The two tiles can only compare unequal through their ids, so equality must include the id.
    EXPECT_NE(grid[0], grid[1]);

    // The update is found by id, so the first tile with the same text is left pending.
    ASSERT_TRUE(ReviewProcessingItem::replaceState(grid, grid[1].id, State::evaluating));
    EXPECT_EQ(grid[0].state, State::pending);
    EXPECT_EQ(grid[1].state, State::evaluating);
    EXPECT_EQ(grid[1].text, "We should ship it.");

    // A snapshot of the grid, used to show that a miss leaves every tile untouched.
    const QList<ReviewProcessingItem> before = grid;
    // A fresh random id matches no tile, so replaceState returns false and changes nothing.
    EXPECT_FALSE(ReviewProcessingItem::replaceState(grid, Platform::Uuid::random(), State::clear));
    EXPECT_EQ(grid, before);
}

TEST(ReviewProcessingItem, VerdictsFollowTheSignalLevels)
{
    // Each pair brackets a boundary: 3.0 is still needsReview while 2.999 is uncertain, and 1.0 is
    // still uncertain while 0.999 is clear.
    const std::pair<double, State> cases[] = {
        { 7.25, State::needsReview },
        { 3.0, State::needsReview },
        { 2.999, State::uncertain },
        { 1.0, State::uncertain },
        { 0.999, State::clear },
        { 0, State::clear },
    };
    for (const auto& [score, expected] : cases) {
        // The score is streamed into the failure message so that a broken boundary names its
        // input.
        EXPECT_EQ(ReviewProcessingItem::verdict(CandidateSelector::signalLevel(score)), expected) << score;
    }
}

TEST(ReviewProcessingTrailItem, KeepsTheThreeNewestAndReplacesInPlace)
{
    QList<ReviewProcessingTrailItem> trail;
    std::vector<ReviewProcessingTrailItem> appended;
    // Three appends fill the trail exactly, so none has been dropped yet.
    for (const char* text : { "first", "second", "third" }) {
        appended.push_back({ Platform::Uuid::random(), text, State::evaluating });
        ReviewProcessingTrailItem::append(trail, appended.back());
    }
    ASSERT_EQ(trail.size(), 3);

    // A verdict for the middle entry keeps the order.
    ASSERT_TRUE(ReviewProcessingTrailItem::replaceState(trail, appended[1].id, State::needsReview));
    EXPECT_EQ(trail[0], appended[0]);
    // Only the middle entry's state changes; its id and text stay as they were appended.
    EXPECT_EQ(trail[1], appended[1].withState(State::needsReview));
    EXPECT_EQ(trail[2], appended[2]);

    appended.push_back({ Platform::Uuid::random(), "fourth", State::evaluating });
    ReviewProcessingTrailItem::append(trail, appended.back());
    // The fourth append drops the oldest entry, "first". The kept entries stay oldest first, and
    // the middle one still carries its updated verdict.
    EXPECT_EQ(trail,
        (QList<ReviewProcessingTrailItem> { appended[1].withState(State::needsReview), appended[2], appended[3] }));

    // The verdict of an entry that has left the trail changes nothing.
    EXPECT_FALSE(ReviewProcessingTrailItem::replaceState(trail, appended[0].id, State::clear));
    // The miss neither grows nor reorders the trail.
    EXPECT_EQ(trail.size(), 3);
    EXPECT_EQ(trail.front().text, "second");
}

} // namespace
} // namespace Corvale
