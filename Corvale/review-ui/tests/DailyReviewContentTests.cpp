/*
 * Tests how DailyReviewContent turns a Source into the review page's content. Each test starts
 * from one filled source, with three issues, a saved archive whose ID matches the current one and
 * two focus options. It then changes one field and checks the title, summary, explanation, notice,
 * cards, progress panel and next-focus choice that make produces. The static helpers are checked
 * against the same cases.
 */
#include "Corvale/review-ui/DailyReviewContent.h"

#include <gtest/gtest.h>

namespace daily_review_content_tests {

using Corvale::CoachingIssue;
using Corvale::DailyReviewContent;
using Corvale::IssueType;
using Corvale::ProgressSnapshot;
using Corvale::ReviewArchive;

// Every issue gets a fresh random ID and is named by its type, so issues of the same type still
// differ by ID.
CoachingIssue resultIssue(IssueType type)
{
    return CoachingIssue(Platform::Uuid::random(), type, type.userFacingName(), QStringLiteral("What happened."),
        QStringLiteral("Why it matters."), QStringLiteral("Better."), QStringLiteral("Focus."),
        QStringLiteral("evidence"), 50, { QStringLiteral("Example.") });
}

ProgressSnapshot snapshot(std::int64_t turnCount, std::int64_t wordCount)
{
    // Only the turn and word counts are set; the comparability cases vary just these two.
    ProgressSnapshot snapshot;
    snapshot.turnCount = turnCount;
    snapshot.wordCount = wordCount;
    return snapshot;
}

ReviewArchive resultArchive(const Platform::Uuid& id, std::optional<ProgressSnapshot> snapshot)
{
    // A fixed date keeps the archive's fields the same from run to run, apart from its IDs.
    const auto date = Platform::json::decodeDate(800'000'000);
    return ReviewArchive(id, Platform::Uuid::random(), date, date, QStringLiteral("source"),
        QStringLiteral("screening"), 12, 1, {}, {}, {}, 3, std::move(snapshot));
}

// Three issues, 12 candidates, the current review saved; a focus to offer.
DailyReviewContent::Source resultSource()
{
    // The same ID goes into the archive and into currentReviewArchiveID, so the cards can be
    // checked against the source's ID.
    const auto archiveID = Platform::Uuid::random();
    return DailyReviewContent::Source {
        .dailyReview
        = { resultIssue(IssueType::clarity), resultIssue(IssueType::grammar), resultIssue(IssueType::pacePauses) },
        .reviewSourceLabel = QString::fromUtf8("本机初步分析"),
        .reviewScreeningLabel = QString::fromUtf8("本机筛选"),
        .reviewCandidateCount = 12,
        .reviewNotice = std::nullopt,
        .currentProgressSignals = {},
        .comparableReviewCount = 2,
        .currentReviewArchive = resultArchive(archiveID, snapshot(5, 40)),
        .currentReviewArchiveID = archiveID,
        .availableNextFocusTypes = { IssueType::clarity, IssueType::grammar },
        .nextFocusType = IssueType::grammar,
        .progressLabel =
            [](const CoachingIssue& issue) {
                // Grammar gets one label and every other type another, so a card's label shows
                // which issue it was made from.
                return issue.type == IssueType::grammar ? QString::fromUtf8("有所改善") : QString::fromUtf8("首次出现");
            },
    };
}

TEST(DailyReviewContentTest, SummaryLineCountsInPlainDecimal)
{
    const DailyReviewContent content = DailyReviewContent::make(resultSource());
    EXPECT_FALSE(content.isEmpty);
    EXPECT_EQ(content.title, QString::fromUtf8("本次复盘"));
    EXPECT_EQ(content.summary, QString::fromUtf8("本机初步分析 · 本机筛选 · 已分析 12 段重点内容 · 3 项建议"));
    EXPECT_FALSE(content.explanation.has_value());
    // 12345 and 0 check that counts appear as plain decimals without separators and that a zero
    // count is still written.
    EXPECT_EQ(DailyReviewContent::summaryLine(QStringLiteral("A"), QStringLiteral("B"), 12345, 0),
        QString::fromUtf8("A · B · 已分析 12345 段重点内容 · 0 项建议"));
    EXPECT_EQ(DailyReviewContent::backTitle(), QString::fromUtf8("返回实时转写"));
}

TEST(DailyReviewContentTest, EmptyReviewShowsTheExplanationAndTheNoticeWithoutPanels)
{
    auto source = resultSource();
    // With no issues the content switches to its empty form, even though the rest of the source is
    // filled.
    source.dailyReview.clear();
    source.reviewNotice = QString::fromUtf8("保存失败。");
    const DailyReviewContent content = DailyReviewContent::make(source);
    EXPECT_TRUE(content.isEmpty);
    EXPECT_EQ(content.title, QString::fromUtf8("本次没有足够的内容生成建议"));
    EXPECT_EQ(content.explanation,
        QString::fromUtf8("筛选后的内容不足以支持具体建议。可以继续实时转写，积累更多内容后再次分析。"));
    EXPECT_EQ(content.notice, QString::fromUtf8("保存失败。"));
    EXPECT_FALSE(content.summary.has_value());
    EXPECT_FALSE(content.progressPanel.has_value());
    EXPECT_TRUE(content.cards.empty());
    EXPECT_FALSE(content.nextFocus.has_value());

    // The notice follows the source alone, so dropping it drops the line.
    source.reviewNotice.reset();
    EXPECT_FALSE(DailyReviewContent::make(source).notice.has_value());
}

TEST(DailyReviewContentTest, CardsTakeTheCurrentArchiveIdAndTheirLabels)
{
    auto source = resultSource();
    DailyReviewContent content = DailyReviewContent::make(source);
    ASSERT_EQ(content.cards.size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(content.cards[index].issue, source.dailyReview[index]);
        EXPECT_EQ(content.cards[index].archiveID, source.currentReviewArchiveID);
        EXPECT_TRUE(content.cards[index].allowsReplacement);
    }
    // Cards keep the source's order: clarity first, grammar second.
    EXPECT_EQ(content.cards[0].progressLabel, QString::fromUtf8("首次出现"));
    EXPECT_EQ(content.cards[1].progressLabel, QString::fromUtf8("有所改善"));

    source.currentReviewArchiveID.reset();
    content = DailyReviewContent::make(source);
    for (const auto& card : content.cards) {
        EXPECT_FALSE(card.archiveID.has_value());
    }
}

TEST(DailyReviewContentTest, ProgressPanelComparableOnlyWithAComparableSnapshot)
{
    struct Case {
        const char* name;
        std::optional<ReviewArchive> archive;
        bool expected;
    };
    const auto id = Platform::Uuid::random();
    // Four turns with 400 words fail while five turns with 40 words pass, so a larger word count
    // alone does not make the review comparable.
    const Case cases[] = {
        { "no current archive", std::nullopt, false },
        { "no snapshot", resultArchive(id, std::nullopt), false },
        { "too little speech", resultArchive(id, snapshot(4, 400)), false },
        { "comparable", resultArchive(id, snapshot(5, 40)), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = resultSource();
        source.currentReviewArchive = c.archive;
        const DailyReviewContent content = DailyReviewContent::make(source);
        // The panel is present in every case, even without an archive. Only currentIsComparable
        // changes, and the comparable count stays the source's 2.
        ASSERT_TRUE(content.progressPanel.has_value());
        EXPECT_EQ(content.progressPanel->currentIsComparable, c.expected);
        EXPECT_EQ(content.progressPanel->comparableReviewCount, 2);
        // The static check must agree with what make puts in the panel.
        EXPECT_EQ(DailyReviewContent::currentIsComparable(c.archive), c.expected);
    }
}

TEST(DailyReviewContentTest, NextFocusOnlyWithOptions)
{
    auto source = resultSource();
    auto content = DailyReviewContent::make(source);
    ASSERT_TRUE(content.nextFocus.has_value());
    EXPECT_EQ(content.nextFocus->options, (std::vector<IssueType> { IssueType::clarity, IssueType::grammar }));
    EXPECT_EQ(content.nextFocus->selected, IssueType::grammar);

    // Without options the next-focus choice disappears, but the cards stay.
    source.availableNextFocusTypes.clear();
    content = DailyReviewContent::make(source);
    EXPECT_FALSE(content.nextFocus.has_value());
    EXPECT_EQ(content.cards.size(), 3u);
}

TEST(DailyReviewContentTest, NoticeShowsWithTheResult)
{
    auto source = resultSource();
    // A notice also appears beside a non-empty result, not only with an empty one.
    source.reviewNotice = QString::fromUtf8("已改用本机复盘。");
    EXPECT_EQ(DailyReviewContent::make(source).notice, QString::fromUtf8("已改用本机复盘。"));
}

} // namespace daily_review_content_tests
