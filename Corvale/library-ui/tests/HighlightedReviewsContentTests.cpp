/*
 * Tests HighlightedReviewsContent::make, which lists starred issues across a history as cards. The
 * explanation text shows only when no review stars anything. Stars that match no issue leave the
 * page blank with no explanation. Cards come newest review first, each review's issues in stored
 * order, including dismissed issues and those past the visible limit.
 */
#include "Corvale/library-ui/HighlightedReviewsContent.h"
#include "Corvale/library-ui/testing/SearchFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace highlighted_reviews_content_tests {

using namespace Corvale::search_testing;
using Corvale::CoachingIssue;
using Corvale::HighlightedReviewsContent;
using Corvale::ReviewArchive;

const QString emptyText = QStringLiteral("在复盘卡片右上角点星标，重要的练习就会出现在这里。");

// An issue whose id sorts by `rank`, so that the starred set's own order
// can be made to differ from the stored order.
CoachingIssue rankedIssue(int rank)
{
    CoachingIssue issue = markedIssue(rank);
    // For rank 3 the id ends in "000000000003", so ids order by rank whatever the stored order.
    issue.id = *Platform::Uuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(rank, 12, 10, QLatin1Char('0')).toStdString());
    return issue;
}

QStringList titles(const HighlightedReviewsContent& content)
{
    QStringList shown;
    for (const auto& card : content.cards) {
        // The title's first word is its marker, so "Title4 先说结论" shows as "Title4".
        shown.append(card.issue.title.section(QLatin1Char(' '), 0, 0));
    }
    return shown;
}

TEST(HighlightedReviewsContent, WithoutStarredIdsTheExplanationShowsAndNoCard)
{
    const std::vector<std::vector<ReviewArchive>> histories {
        {},
        { archive(march12(9), { markedIssue(1), markedIssue(2) }) },
    };
    for (const auto& history : histories) {
        const auto content = HighlightedReviewsContent::make(history, std::nullopt);
        EXPECT_EQ(content.emptyText, emptyText);
        EXPECT_TRUE(content.cards.empty());
        EXPECT_EQ(content.title, QStringLiteral("收藏的练习卡片"));
    }
}

TEST(HighlightedReviewsContent, StarredIdsThatMatchNoIssueLeaveThePageBlank)
{
    // The only starred id is random and belongs to no issue. That yields neither cards nor the
    // explanation, while the notice passes through unchanged.
    const std::vector<ReviewArchive> history {
        archive(march12(9), { markedIssue(1) }, {}, { Platform::Uuid::random() }),
        archive(march12(5), { markedIssue(2) }),
    };
    const auto content = HighlightedReviewsContent::make(history, QStringLiteral("无法保存复盘卡片变更：磁盘已满"));
    EXPECT_EQ(content.emptyText, std::nullopt);
    EXPECT_TRUE(content.cards.empty());
    EXPECT_EQ(content.notice, QStringLiteral("无法保存复盘卡片变更：磁盘已满"));
}

TEST(HighlightedReviewsContent, NewestReviewFirstAndStoredOrderWithinDismissedIncluded)
{
    // Stored 4, 3, 2, 1 while the starred set holds its ids as 1 < 3 < 4.
    const std::vector<CoachingIssue> newer { rankedIssue(4), rankedIssue(3), rankedIssue(2), rankedIssue(1) };
    const std::vector<CoachingIssue> older { rankedIssue(5), rankedIssue(6) };
    const std::vector<ReviewArchive> history {
        archive(march12(9), newer, { newer[1].id }, { newer[3].id, newer[1].id, newer[0].id }, 1),
        archive(march12(9) - std::chrono::days(2), older, {}, { older[1].id, Platform::Uuid::random() }),
    };
    const auto content = HighlightedReviewsContent::make(history, std::nullopt);
    EXPECT_EQ(content.emptyText, std::nullopt);
    EXPECT_EQ(titles(content), QStringList({ "Title4", "Title3", "Title1", "Title6" }));
    EXPECT_EQ(content.cards[0].archiveID, history[0].id());
    EXPECT_EQ(content.cards[3].archiveID, history[1].id());
    EXPECT_EQ(content.cards[3].workdayStartedAt, march12(9) - std::chrono::days(2));
}

} // namespace highlighted_reviews_content_tests
