/*
 * Checks ProgressPanelContent::make, which builds the progress panel from improvement signals, a
 * review count and a comparability flag. With any signal, the panel is the green "sparkles" one,
 * with one row per signal in order and no explanation, whatever the count and flag. With no
 * signals it is the quiet trend panel, whose explanation comes from explanationWithoutSignals.
 * That sentence is the not-comparable one whenever the flag is off, else a countdown to the third
 * review, else a short note once three are done.
 */
#include "Corvale/review-ui/ProgressPanelContent.h"

#include <gtest/gtest.h>

#include <limits>

namespace progress_panel_content_tests {

using Corvale::NamedColor;
using Corvale::ProgressMetricKind;
using Corvale::ProgressPanelContent;
using Corvale::ProgressSignal;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Each signal gets a fresh random id, so rows can be matched to the signal they came from.
ProgressSignal makeSignal(const char* title, const char* detail, std::int64_t percent)
{
    return ProgressSignal { .id = Platform::Uuid::random(),
        .metric = ProgressMetricKind::hedgeRate,
        .title = QString::fromUtf8(title),
        .detail = QString::fromUtf8(detail),
        .improvementPercent = percent };
}

TEST(ProgressPanelContentTest, WithoutSignalsTheSentenceFollowsTheFlagThenTheCount)
{
    const char* tooLittle = "这次内容较少，暂不纳入趋势比较。多积累一些内容后，变化判断会更可靠。";
    const char* enough = "有明显改善时，这里会显示详情。";
    struct Case {
        std::int64_t count;
        bool comparable;
        const char* expected;
    };
    // Comparable counts below three name the reviews done and the ones left to reach three. A
    // count of 1 reads "已完成 1 次" and "再完成 2 次". Three or more gives the short note, and with the
    // flag off the count is never looked at.
    const Case cases[] = {
        { 0, false, tooLittle },
        { 2, false, tooLittle },
        { 3, false, tooLittle },
        { 40, false, tooLittle },
        { -1, false, tooLittle },
        { 0, true, "已完成 0 次复盘。再完成 3 次，Corvale会比较你前后的表达变化。" },
        { 1, true, "已完成 1 次复盘。再完成 2 次，Corvale会比较你前后的表达变化。" },
        { 2, true, "已完成 2 次复盘。再完成 1 次，Corvale会比较你前后的表达变化。" },
        { 3, true, enough },
        { 4, true, enough },
        { 1000000, true, enough },
        { int64Max, true, enough },
        // A count below zero reads as none done, not as "-1 次" and "4 次",
        // and the lowest one does not overflow the remainder.
        { -1, true, "已完成 0 次复盘。再完成 3 次，Corvale会比较你前后的表达变化。" },
        { int64Min, true, "已完成 0 次复盘。再完成 3 次，Corvale会比较你前后的表达变化。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.comparable ? " comparable" : " not comparable"));
        // The panel's explanation and the static helper must give the same sentence for every
        // case.
        const ProgressPanelContent content = ProgressPanelContent::make({}, c.count, c.comparable);
        ASSERT_TRUE(content.explanation.has_value());
        EXPECT_EQ(*content.explanation, QString::fromUtf8(c.expected));
        EXPECT_EQ(
            ProgressPanelContent::explanationWithoutSignals(c.count, c.comparable), QString::fromUtf8(c.expected));
    }
}

TEST(ProgressPanelContentTest, WithoutSignalsThePanelIsTheQuietTrendPanel)
{
    const ProgressPanelContent content = ProgressPanelContent::make({}, 1, true);
    EXPECT_EQ(content.headerSymbol, QStringLiteral("chart.line.uptrend.xyaxis"));
    EXPECT_EQ(content.headerSymbolColor, NamedColor::secondary);
    EXPECT_EQ(content.headerTitle, QString::fromUtf8("进步趋势"));
    EXPECT_TRUE(content.rows.empty());
    // The quiet panel is fainter than the one with signals: 0.045 and 0.1 against 0.075 and 0.22.
    EXPECT_DOUBLE_EQ(content.backgroundOpacity, 0.045);
    EXPECT_DOUBLE_EQ(content.outlineOpacity, 0.1);
}

TEST(ProgressPanelContentTest, SignalsGiveOneRowEachInOrderWhateverTheCountAndFlag)
{
    const std::vector<ProgressSignal> signals {
        makeSignal("保留语更少了", "每 100 词的保留语从 4.2 降到 2.1。", 50),
        makeSignal("填充词更少了", "每 100 词的填充词从 6 降到 5。", 17),
    };
    // Without signals, a count of 0 with the flag off would give the not-comparable sentence; here
    // the signals take over instead.
    const ProgressPanelContent content = ProgressPanelContent::make(signals, 0, false);
    EXPECT_EQ(content.headerSymbol, QStringLiteral("sparkles"));
    EXPECT_EQ(content.headerSymbolColor, NamedColor::green);
    EXPECT_EQ(content.headerTitle, QString::fromUtf8("这次做得更好"));
    EXPECT_FALSE(content.explanation.has_value());
    EXPECT_DOUBLE_EQ(content.backgroundOpacity, 0.075);
    EXPECT_DOUBLE_EQ(content.outlineOpacity, 0.22);
    ASSERT_EQ(content.rows.size(), 2u);
    EXPECT_EQ(content.rows[0].id, signals[0].id);
    EXPECT_EQ(content.rows[0].title, QString::fromUtf8("保留语更少了"));
    EXPECT_EQ(content.rows[0].detail, QString::fromUtf8("每 100 词的保留语从 4.2 降到 2.1。"));
    EXPECT_EQ(content.rows[0].improvementText, QString::fromUtf8("改善 50%"));
    EXPECT_EQ(content.rows[1].id, signals[1].id);
    EXPECT_EQ(content.rows[1].improvementText, QString::fromUtf8("改善 17%"));

    for (const std::int64_t count : { std::int64_t { 2 }, std::int64_t { 3 }, int64Min }) {
        for (const bool comparable : { false, true }) {
            // The whole content is compared, so neither count nor flag may change anything once
            // there are signals.
            EXPECT_EQ(ProgressPanelContent::make(signals, count, comparable), content) << count << comparable;
        }
    }
}

// The percent is printed as a plain decimal after "改善 " with no clamping or sign check. Zero,
// negatives and both 64-bit extremes show as given, and the header still says the review went
// better.
TEST(ProgressPanelContentTest, ARowShowsItsPercentAsItIsEvenWhenNothingImproved)
{
    struct Case {
        std::int64_t percent;
        const char* expected;
    };
    const Case cases[] = {
        { 0, "改善 0%" },
        { -12, "改善 -12%" },
        { 1, "改善 1%" },
        { 1234567, "改善 1234567%" },
        { int64Max, "改善 9223372036854775807%" },
        { int64Min, "改善 -9223372036854775808%" },
    };
    for (const Case& c : cases) {
        const ProgressPanelContent content
            = ProgressPanelContent::make({ makeSignal("标题", "说明", c.percent) }, 5, true);
        ASSERT_EQ(content.rows.size(), 1u) << c.percent;
        EXPECT_EQ(content.rows[0].improvementText, QString::fromUtf8(c.expected));
        EXPECT_EQ(content.headerTitle, QString::fromUtf8("这次做得更好"));
    }
}

TEST(ProgressPanelContentTest, TextsThatLookLikePlaceholdersAreKeptAsTheyAre)
{
    // Title and detail pass through untouched: "%1" and "%2" are not filled in and the HTML tags
    // are not escaped, while the improvement text is still built from the percent.
    const ProgressPanelContent content
        = ProgressPanelContent::make({ makeSignal("%1 <b>更少</b>", "%2 降到 %1", 8) }, 0, true);
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0].title, QStringLiteral("%1 <b>") + QString::fromUtf8("更少") + QStringLiteral("</b>"));
    EXPECT_EQ(content.rows[0].detail, QString::fromUtf8("%2 降到 %1"));
    EXPECT_EQ(content.rows[0].improvementText, QString::fromUtf8("改善 8%"));
}

} // namespace progress_panel_content_tests
