/*
 * Tests ArchivedReviewContent::make, which turns a saved review, or its absence, into the page for
 * one archived review. The cases cover a missing review, the heading, summary and visible cards,
 * the empty text, the progress panel and the focus element. Every case uses the zh_CN locale and
 * the Asia/Shanghai zone, so dates read as Shanghai local time.
 */
#include "Corvale/library-ui/ArchivedReviewContent.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/library-ui/testing/SavedReviewFixtures.h"

#include <gtest/gtest.h>

namespace archived_review_content_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::ArchivedReviewContent;
using Corvale::IssueType;
using Corvale::ReviewArchive;

// 2026-12-12 16:37 UTC, already Sunday the 13th in Shanghai.
const Date started = utc(2026y / std::chrono::December / 12, 16, 37, 42);

class ArchivedReviewContentTest : public ::testing::Test {
protected:
    // The locale stays set for each test's lifetime, so the heading's date wording is zh_CN.
    ScopedDefaultLocale locale { "zh_CN" };
    const std::optional<std::string> shanghai = std::string("Asia/Shanghai");

    ArchivedReviewContent content(const ArchivedReviewContent::Source& source) const
    {
        // Shanghai is eight hours ahead of UTC. That moves `started`, 16:37 UTC on the 12th, to
        // 00:37 on Sunday the 13th.
        return ArchivedReviewContent::make(source, shanghai);
    }
};

TEST_F(ArchivedReviewContentTest, AnUnknownReviewShowsOnlyTheBackButtonNoticeAndItsText)
{
    // Without an archive the page keeps only the back controls, the notice and the missing text.
    // Even the given nextFocusType produces no picker.
    const auto page = content({ .archive = std::nullopt,
        .reviewNotice = QStringLiteral("复盘保存失败。"),
        .comparableReviewCount = 0,
        .isLatestReview = false,
        .nextFocusOptions = {},
        .nextFocusType = IssueType::grammar });
    EXPECT_EQ(page.backTitle, "返回历史复盘");
    EXPECT_EQ(page.backSymbol, "chevron.left");
    EXPECT_EQ(page.notice, std::optional<QString>("复盘保存失败。"));
    EXPECT_FALSE(page.isFound);
    EXPECT_EQ(page.missingText, std::optional<QString>("这份复盘已删除或暂时无法读取。"));
    EXPECT_TRUE(page.heading.isEmpty());
    EXPECT_TRUE(page.summary.isEmpty());
    EXPECT_EQ(page.progressPanel, std::nullopt);
    EXPECT_EQ(page.emptyText, std::nullopt);
    EXPECT_TRUE(page.cards.empty());
    EXPECT_EQ(page.nextFocus, std::nullopt);
    EXPECT_EQ(page.savedFocus, std::nullopt);
}

TEST_F(ArchivedReviewContentTest, HeadingSummaryAndTheVisibleIssuesAsCards)
{
    const auto issues = savedIssues(6);
    // Six issues with the second dismissed and a limit of 3: the visible ones are the first three
    // not dismissed. Those are issues 0, 2 and 3, so issues 4 and 5 fall past the limit.
    const ReviewArchive archive = SavedReview { .workdayStartedAt = started,
        .issues = issues,
        .dismissed = { issues[1].id },
        .visibleIssueLimit = 3,
        .screeningLabel = QStringLiteral("规则初筛"),
        .candidateCount = 1500 }
                                      .make();
    const auto page = content({ .archive = archive });
    EXPECT_TRUE(page.isFound);
    EXPECT_EQ(page.missingText, std::nullopt);
    EXPECT_EQ(page.notice, std::nullopt);
    // 16:37:42 UTC plus eight hours is 00:37 on 13 December. The seconds are dropped.
    EXPECT_EQ(page.heading, "2026年12月13日星期日 00:37 · 复盘结果");
    // The summary joins the default source label, the screening label and the candidate count of
    // 1500.
    EXPECT_EQ(page.summary, "本机初步分析 · 规则初筛 · 已分析 1500 段重点内容");
    EXPECT_EQ(page.emptyText, std::nullopt);
    ASSERT_EQ(page.cards.size(), 3u);
    EXPECT_EQ(page.cards[0].id, issues[0].id);
    EXPECT_EQ(page.cards[1].id, issues[2].id);
    EXPECT_EQ(page.cards[2].id, issues[3].id);
}

TEST_F(ArchivedReviewContentTest, WithoutVisibleIssuesTheEmptyTextShows)
{
    const auto issues = savedIssues(2);
    // Dismissing both issues leaves nothing visible, so the empty text replaces the cards.
    const ReviewArchive archive = SavedReview {
        .workdayStartedAt = started, .issues = issues, .dismissed = { issues[0].id, issues[1].id }
    }.make();
    const auto page = content({ .archive = archive });
    EXPECT_TRUE(page.cards.empty());
    EXPECT_EQ(page.emptyText, std::optional<QString>("这次复盘没有剩余建议。"));
}

TEST_F(ArchivedReviewContentTest, TheProgressPanelShowsOnlyWithASnapshot)
{
    const auto signal = fillerSignal();
    struct Case {
        const char* name;
        std::optional<Corvale::ProgressSnapshot> snapshot;
        std::optional<ArchivedReviewContent::ProgressPanel> expected;
    };
    // A panel appears whenever there is a snapshot. It carries the review's signals and the
    // caller's comparable count. currentIsComparable needs at least 5 turns and 40 words, so 4
    // turns or 39 words leave it false.
    const Case cases[] = {
        { "no snapshot, no panel", std::nullopt, std::nullopt },
        { "4 turns: not comparable", snapshotOf(4),
            ArchivedReviewContent::ProgressPanel {
                .signals = { signal }, .comparableReviewCount = 2, .currentIsComparable = false } },
        { "39 words: not comparable", snapshotOf(5, 39),
            ArchivedReviewContent::ProgressPanel {
                .signals = { signal }, .comparableReviewCount = 2, .currentIsComparable = false } },
        { "5 turns and 40 words: comparable", snapshotOf(5, 40),
            ArchivedReviewContent::ProgressPanel {
                .signals = { signal }, .comparableReviewCount = 2, .currentIsComparable = true } },
    };
    for (const Case& c : cases) {
        const ReviewArchive archive
            = SavedReview { .workdayStartedAt = started, .snapshot = c.snapshot, .signals = { signal } }.make();
        // The caller's count of 2 passes into the panel unchanged.
        EXPECT_EQ(content({ .archive = archive, .comparableReviewCount = 2 }).progressPanel, c.expected) << c.name;
    }
}

TEST_F(ArchivedReviewContentTest, TheFocusElementIsThePickerTheSavedFocusOrNothing)
{
    using NextFocus = ArchivedReviewContent::NextFocus;
    const std::vector<IssueType> options { IssueType::clarity, IssueType::grammar };
    struct Case {
        const char* name;
        bool isLatest;
        std::vector<IssueType> options;
        std::optional<IssueType> stored;
        std::optional<NextFocus> picker;
        std::optional<IssueType> savedFocus;
    };
    // A picker appears only for the newest review with options. It selects the caller's
    // nextFocusType (grammar), not the stored pacePauses. Otherwise the stored focus shows as
    // savedFocus, or nothing shows. An older review with options still gets no picker.
    const Case cases[] = {
        { "newest with options: the picker", true, options, IssueType::pacePauses,
            NextFocus { .options = options, .selected = IssueType::grammar }, std::nullopt },
        { "newest without options, a stored focus: saved focus", true, {}, IssueType::pacePauses, std::nullopt,
            IssueType::pacePauses },
        { "newest without options or stored focus: nothing", true, {}, std::nullopt, std::nullopt, std::nullopt },
        { "older with options and a stored focus: saved focus", false, options, IssueType::clarity, std::nullopt,
            IssueType::clarity },
        { "older without a stored focus: nothing", false, options, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        const ReviewArchive archive
            = SavedReview { .workdayStartedAt = started, .issues = savedIssues(2), .nextFocusType = c.stored }.make();
        const auto page = content({ .archive = archive,
            .isLatestReview = c.isLatest,
            .nextFocusOptions = c.options,
            .nextFocusType = IssueType::grammar });
        EXPECT_EQ(page.nextFocus, c.picker) << c.name;
        EXPECT_EQ(page.savedFocus, c.savedFocus) << c.name;
    }
}

} // namespace archived_review_content_tests
