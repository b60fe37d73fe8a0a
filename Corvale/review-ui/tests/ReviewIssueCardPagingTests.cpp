/*
 * Checks ReviewIssueCardPaging for the card's three pages, numbered 0 to 2. afterSwipe moves one
 * page only for a drag whose horizontal distance is over 70 and clearly larger than its vertical
 * one. A leftward drag goes forward, a rightward one goes back, and neither goes past either end.
 * Buttons and helpers share that range, and out-of-range pages are held to it first.
 */
#include "Corvale/review-ui/ReviewIssueCardPaging.h"

#include <gtest/gtest.h>

namespace review_issue_card_paging_tests {

using Corvale::NamedColor;
using Corvale::ReviewIssueCardPaging;

TEST(ReviewIssueCardPagingTest, SwipesTurnOnlyLongHorizontalDragsWithoutWrapping)
{
    struct Case {
        const char* name;
        int page;
        double dx;
        double dy;
        int expected;
    };
    // Exactly 70 stays put and 71 turns. Against 60 down, 80 is not horizontal enough but 84.5 and
    // 100 are, so the vertical part must stay well below the horizontal one.
    const Case cases[] = {
        { "exactly 70 to the left", 0, -70, 0, 0 },
        { "71 to the left", 0, -71, 0, 1 },
        { "80 left and 60 down is not horizontal enough", 0, -80, 60, 0 },
        { "100 left and 60 down", 0, -100, 60, 1 },
        { "100 left and 60 up", 1, -100, -60, 2 },
        { "left past the dominance border", 0, -84.5, 60, 1 },
        { "100 right on the first page", 0, 100, 0, 0 },
        { "100 right on the second page", 1, 100, 10, 0 },
        { "100 right on the last page", 2, 100, 0, 1 },
        { "100 left on the last page", 2, -100, 0, 2 },
        { "straight down", 1, 0, 200, 1 },
        { "short tap", 1, 3, 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReviewIssueCardPaging::afterSwipe(c.page, c.dx, c.dy), c.expected);
    }
}

TEST(ReviewIssueCardPagingTest, ButtonsStopAtTheEnds)
{
    EXPECT_FALSE(ReviewIssueCardPaging::canGoBack(0));
    EXPECT_TRUE(ReviewIssueCardPaging::canGoForward(0));
    EXPECT_TRUE(ReviewIssueCardPaging::canGoBack(1));
    EXPECT_TRUE(ReviewIssueCardPaging::canGoForward(1));
    EXPECT_TRUE(ReviewIssueCardPaging::canGoBack(2));
    EXPECT_FALSE(ReviewIssueCardPaging::canGoForward(2));

    EXPECT_EQ(ReviewIssueCardPaging::previous(0), 0);
    EXPECT_EQ(ReviewIssueCardPaging::previous(2), 1);
    EXPECT_EQ(ReviewIssueCardPaging::next(1), 2);
    EXPECT_EQ(ReviewIssueCardPaging::next(2), 2);
    // Out-of-range pages are held to the range before moving.
    EXPECT_EQ(ReviewIssueCardPaging::next(7), 2);
    EXPECT_EQ(ReviewIssueCardPaging::previous(-3), 0);
    // Page 9 is first held to 2, and a rightward swipe then moves it back to 1.
    EXPECT_EQ(ReviewIssueCardPaging::afterSwipe(9, 100, 0), 1);
}

TEST(ReviewIssueCardPagingTest, NamesColoursAndCounter)
{
    EXPECT_EQ(ReviewIssueCardPaging::name(0), QString::fromUtf8("问题"));
    EXPECT_EQ(ReviewIssueCardPaging::name(1), QString::fromUtf8("练习"));
    EXPECT_EQ(ReviewIssueCardPaging::name(2), QString::fromUtf8("对照"));
    EXPECT_EQ(ReviewIssueCardPaging::color(0), NamedColor::orange);
    EXPECT_EQ(ReviewIssueCardPaging::color(1), NamedColor::blue);
    EXPECT_EQ(ReviewIssueCardPaging::color(2), NamedColor::teal);
    EXPECT_EQ(ReviewIssueCardPaging::counter(0), QStringLiteral("1/3"));
    EXPECT_EQ(ReviewIssueCardPaging::counter(1), QStringLiteral("2/3"));
    // The counter is one-based, over a total of 3.
    EXPECT_EQ(ReviewIssueCardPaging::counter(2), QStringLiteral("3/3"));
    EXPECT_EQ(ReviewIssueCardPaging::previousLabel(), QString::fromUtf8("上一页"));
    EXPECT_EQ(ReviewIssueCardPaging::nextLabel(), QString::fromUtf8("下一页"));
}

} // namespace review_issue_card_paging_tests
