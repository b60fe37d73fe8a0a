/*
 * Checks ReviewHistoryContent, which turns a newest-first list of ReviewArchive values, an
 * optional notice, a time zone name and an optional unreadable reason into the history screen's
 * title, notes, empty text and one row per archive. Each test builds archives from SavedReview
 * fixtures and compares the exact strings under a zh_CN default locale. The row date is formatted
 * in the passed zone, so the fixed UTC start lands on the next calendar day in Shanghai. rowDetail
 * is also tested alone, for how it counts visible suggestions and starred ids.
 */
#include "Corvale/library-ui/ReviewHistoryContent.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/library-ui/testing/SavedReviewFixtures.h"

#include <gtest/gtest.h>

namespace review_history_content_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::ReviewArchive;
using Corvale::ReviewHistoryContent;

// 2026-12-12 16:37 UTC, already the 13th in Shanghai.
const Date started = utc(2026y / std::chrono::December / 12, 16, 37, 42);

// The locale is a member, so it is set before each test body runs and stays in force until the
// fixture is destroyed.
class ReviewHistoryContentTest : public ::testing::Test {
protected:
    ScopedDefaultLocale locale { "zh_CN" };
    // This zone name is passed to every make call; Shanghai is eight hours ahead of UTC, which
    // moves 16:37 UTC to 00:37 on the following day.
    const std::optional<std::string> shanghai = std::string("Asia/Shanghai");
};

TEST_F(ReviewHistoryContentTest, WithoutSavedReviewsTheStorageNoteAndTheEmptyTextShow)
{
    // With no archives the empty text shows, and the notice stays absent when none is passed.
    const auto content = ReviewHistoryContent::make({}, std::nullopt, shanghai);
    EXPECT_EQ(content.title, "历史复盘");
    EXPECT_EQ(content.notice, std::nullopt);
    EXPECT_EQ(content.storageNote, "复盘卡片加密保存在这台电脑，直到你在设置中删除。原始转写仍按 7 天规则清理。");
    EXPECT_EQ(content.emptyText, std::optional<QString>("还没有已保存的复盘。"));
    EXPECT_TRUE(content.rows.empty());

    // The notice is passed through as given, whether or not any rows exist.
    const auto noticed = ReviewHistoryContent::make({}, QStringLiteral("复盘保存失败：磁盘已满。"), shanghai);
    EXPECT_EQ(noticed.notice, std::optional<QString>("复盘保存失败：磁盘已满。"));
}

// Reviews that cannot be read now are not reviews that were never saved.
TEST_F(ReviewHistoryContentTest, AnUnreadableHistorySaysWhyInsteadOfThatNothingIsSaved)
{
    const QString why = QStringLiteral("已保存的复盘暂时无法读取，并没有丢失：系统密钥环已锁定。");
    // The fourth argument replaces the generic empty text, so a store that cannot be read is not
    // reported as holding nothing.
    const auto unreadable = ReviewHistoryContent::make({}, std::nullopt, shanghai, why);
    EXPECT_EQ(unreadable.emptyText, why);
    EXPECT_TRUE(unreadable.rows.empty());

    const ReviewArchive read = SavedReview { .workdayStartedAt = started }.make();
    // Once at least one archive is read, rows are listed and emptyText is cleared, even when a
    // reason is passed.
    const auto listed = ReviewHistoryContent::make({ read }, std::nullopt, shanghai, why);
    EXPECT_EQ(listed.emptyText, std::nullopt) << "what was read is listed";
    EXPECT_EQ(listed.rows.size(), 1u);
}

TEST_F(ReviewHistoryContentTest, RowsFollowTheHistoryOrderWithTheWorkdayStartInTheLocaleAndZone)
{
    const ReviewArchive newest = SavedReview { .workdayStartedAt = started, .issues = savedIssues(2) }.make();
    const ReviewArchive older
        = SavedReview { .workdayStartedAt = started - std::chrono::days(3), .sourceLabel = QStringLiteral("云端复盘") }
              .make();
    // The archives are passed newest first, and the rows keep that order.
    const auto content = ReviewHistoryContent::make({ newest, older }, std::nullopt, shanghai);
    EXPECT_EQ(content.emptyText, std::nullopt);
    ASSERT_EQ(content.rows.size(), 2u);
    EXPECT_EQ(content.rows[0].archiveID, newest.id());
    // 16:37 UTC plus eight hours gives 00:37 on the next day; the older archive starts three days
    // earlier, so it also lands on the following day, three calendar days before.
    EXPECT_EQ(content.rows[0].date, "2026年12月13日 00:37");
    // Without a sourceLabel, the fixture's default label comes first; the middle number is the
    // count of issues.
    EXPECT_EQ(content.rows[0].detail, "本机初步分析 · 2 项建议 · 0 项收藏");
    EXPECT_EQ(content.rows[1].archiveID, older.id());
    EXPECT_EQ(content.rows[1].date, "2026年12月10日 00:37");
    EXPECT_EQ(content.rows[1].detail, "云端复盘 · 0 项建议 · 0 项收藏");
    EXPECT_EQ(content.rowSymbol, "chevron.right");
}

TEST_F(ReviewHistoryContentTest, TheRowCountsVisibleIssuesAndEveryStarredId)
{
    const auto eight = savedIssues(8);
    const auto three = savedIssues(3);
    std::set<Platform::Uuid> manyStars;
    // 1234 random ids, so the expected text also shows that the count is written without a
    // thousands separator.
    for (int index = 0; index < 1234; ++index) {
        manyStars.insert(Platform::Uuid::random());
    }
    struct Case {
        const char* name;
        SavedReview review;
        const char* expected;
    };
    // Suggestions are the undismissed issues, capped by visibleIssueLimit; stars count every
    // highlighted id, even one that matches no issue or belongs to a dismissed issue. For example,
    // three issues with one dismissed and a limit of 3 give 2, not 3.
    const Case cases[] = {
        { "8 undismissed, limit 5: the visible 5",
            { .workdayStartedAt = started, .issues = eight, .visibleIssueLimit = 5 },
            "本机初步分析 · 5 项建议 · 0 项收藏" },
        { "a dismissed issue brings none beyond the limit",
            { .workdayStartedAt = started, .issues = three, .dismissed = { three[1].id }, .visibleIssueLimit = 3 },
            "本机初步分析 · 2 项建议 · 0 项收藏" },
        { "the starred id of a dismissed issue still counts",
            { .workdayStartedAt = started,
                .issues = three,
                .dismissed = { three[0].id },
                .highlighted = { three[0].id, three[2].id } },
            "本机初步分析 · 2 项建议 · 2 项收藏" },
        { "an id matching no issue still counts",
            { .workdayStartedAt = started, .issues = three, .highlighted = { Platform::Uuid::random() } },
            "本机初步分析 · 3 项建议 · 1 项收藏" },
        { "counts without grouping", { .workdayStartedAt = started, .issues = three, .highlighted = manyStars },
            "本机初步分析 · 3 项建议 · 1234 项收藏" },
    };
    for (const Case& c : cases) {
        // make() turns each SavedReview into the ReviewArchive that rowDetail reads; the case name
        // labels any failure.
        EXPECT_EQ(ReviewHistoryContent::rowDetail(c.review.make()), QString::fromUtf8(c.expected)) << c.name;
    }
}

} // namespace review_history_content_tests
