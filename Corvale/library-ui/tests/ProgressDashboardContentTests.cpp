/*
 * Checks the text, symbols and values of the progress dashboard page, using a pinned default
 * locale, the Shanghai calendar and a fixed now. ProgressDashboardContent::make takes archives, a
 * range, an optional next focus, now and a calendar, and yields the whole page: period and
 * coverage lines, direction card, one row per metric and a next-step block. ProgressChangeLabel
 * turns a percent into text, arrow and colour. ProgressNextStepContent chooses between a
 * recommendation, the current next focus and a waiting state. ShortDate's format follows the
 * default locale, and its day follows the calendar's zone.
 */
#include "Corvale/library-ui/ProgressChangeLabel.h"
#include "Corvale/library-ui/ProgressDashboardAnalyzer.h"
#include "Corvale/library-ui/ProgressDashboardContent.h"
#include "Corvale/library-ui/ProgressMetricPresentation.h"
#include "Corvale/library-ui/ProgressNextStepContent.h"
#include "Corvale/library-ui/ShortDate.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace progress_dashboard_content_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Color = Corvale::NamedColor;
using Corvale::IssueType;
using Corvale::ProgressChangeLabel;
using Corvale::ProgressDashboardContent;
using Corvale::ProgressDashboardRange;
using Corvale::ProgressDirection;
using Corvale::ProgressMetricKind;
using Corvale::ProgressMetricRowContent;
using Corvale::ProgressNextStepContent;
using Corvale::ProgressRecommendation;
using Corvale::ReviewArchive;
using Platform::LocalCalendar;

// 12:00 on 15 June 2026 in Shanghai.
const Date now = utc(2026y / std::chrono::June / 15, 4);

// Fixture that pins the locale and calendar; content supplies now and the calendar, so tests pass
// only archives, range and next focus.
class ProgressDashboardContentTest : public ::testing::Test {
protected:
    // Page strings and number formats depend on the default locale, so it is pinned to zh_CN while
    // the fixture lives.
    ScopedDefaultLocale locale { "zh_CN" };
    LocalCalendar shanghai { "Asia/Shanghai" };

    // Defaults to the thirty-day range with no next focus.
    ProgressDashboardContent content(const std::vector<ReviewArchive>& archives,
        ProgressDashboardRange range = ProgressDashboardRange::thirtyDays,
        std::optional<IssueType> nextFocus = std::nullopt)
    {
        return ProgressDashboardContent::make(archives, range, nextFocus, now, shanghai);
    }
};

TEST_F(ProgressDashboardContentTest, NothingComparableUnderTheDefaultRange)
{
    // A review without a snapshot is not comparable, so the page shows zero reviews and the empty
    // state. Thirty days back from 15 June starts the period on 16 May.
    const auto page = content({ review(now - 1h, std::nullopt) });
    EXPECT_EQ(page.title, "进步");
    EXPECT_EQ(page.rangePickerTitle, "时间范围");
    EXPECT_EQ(page.range, ProgressDashboardRange::thirtyDays);
    EXPECT_EQ(page.periodSymbol, "calendar");
    EXPECT_EQ(page.selectedRangeDescription, "统计区间  2026/05/16 – 2026/06/15");
    EXPECT_EQ(page.dataCoverageDescription, "这个时间段还没有可比较的复盘");
    EXPECT_EQ(page.directionSymbol, "chart.line.uptrend.xyaxis");
    EXPECT_EQ(page.directionTitle, "正在积累趋势");
    EXPECT_EQ(page.directionDetail, "积累到 4 次复盘后，会显示整体变化。");
    EXPECT_EQ(page.reviewCountText, "基于 0 次复盘");
    EXPECT_EQ(page.metricsTitle, "指标变化");
    EXPECT_EQ(page.metricsNote, "走势按复盘顺序排列");
    ASSERT_EQ(page.rows.size(), 4u);
    for (const ProgressMetricRowContent& row : page.rows) {
        EXPECT_EQ(row.latestValueText, std::nullopt);
        EXPECT_EQ(row.missingValueText, "暂无数据");
        EXPECT_FALSE(row.showsChart);
        EXPECT_EQ(row.chartPlaceholder, "再完成一次复盘后显示走势");
        EXPECT_EQ(row.change, (ProgressChangeLabel { "积累中", std::nullopt, Color::tertiary }));
    }
    EXPECT_EQ(page.nextStep.heading, "接下来");
    EXPECT_EQ(page.nextStep.kind, ProgressNextStepContent::Kind::waiting);
    EXPECT_EQ(page.footnote, "趋势根据本机保存的标准化指标计算，不会额外调用 AI。");
}

TEST_F(ProgressDashboardContentTest, PeriodStartsAtTheRangeStartElseTheEarliestReviewElseADayBack)
{
    // Seven and ninety days back from 15 June give 8 June and 17 March. all with no reviews falls
    // back to one day before now.
    EXPECT_EQ(
        content({}, ProgressDashboardRange::sevenDays).selectedRangeDescription, "统计区间  2026/06/08 – 2026/06/15");
    EXPECT_EQ(
        content({}, ProgressDashboardRange::ninetyDays).selectedRangeDescription, "统计区间  2026/03/17 – 2026/06/15");
    EXPECT_EQ(content({}, ProgressDashboardRange::all).selectedRangeDescription, "统计区间  2026/06/14 – 2026/06/15");
    // 2 January 2025, 01:00 in Shanghai, though still the 1st in UTC.
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1)),
        review(utc(2025y / std::chrono::January / 1, 17), snapshot(1)) };
    // With no range start, the earliest counted review, taken as a local date, opens the period.
    EXPECT_EQ(
        content(archives, ProgressDashboardRange::all).selectedRangeDescription, "统计区间  2025/01/02 – 2026/06/15");
    // The range's own start wins over older reviews it leaves out.
    EXPECT_EQ(content(archives, ProgressDashboardRange::sevenDays).selectedRangeDescription,
        "统计区间  2026/06/08 – 2026/06/15");
}

TEST_F(ProgressDashboardContentTest, CoverageNamesTheReviewedDays)
{
    // A single reviewed day is shown once, followed by the count.
    EXPECT_EQ(content({ review(now - 1h, snapshot(1)) }).dataCoverageDescription, "数据覆盖  2026/06/15 · 1 次复盘");
    // 01:00 and 23:00 on 14 June in Shanghai fall on two days in UTC.
    const std::vector<ReviewArchive> oneDay { review(utc(2026y / std::chrono::June / 13, 17), snapshot(1)),
        review(utc(2026y / std::chrono::June / 14, 15), snapshot(1)),
        review(utc(2026y / std::chrono::June / 14, 3), snapshot(1)) };
    // The third review, 03:00 UTC, is 11:00 on that same local day, so one date is shown for all
    // three.
    EXPECT_EQ(content(oneDay).dataCoverageDescription, "数据覆盖  2026/06/14 · 3 次复盘");
    const std::vector<ReviewArchive> twoDays { review(utc(2026y / std::chrono::June / 14, 3), snapshot(1)),
        review(utc(2026y / std::chrono::June / 10, 3), snapshot(1)) };
    // Different days give a from – to span, earliest first, whatever order the archives come in.
    EXPECT_EQ(content(twoDays).dataCoverageDescription, "数据覆盖  2026/06/10 – 2026/06/14 · 2 次复盘");
}

TEST_F(ProgressDashboardContentTest, VisibleDatesRepeatEachReviewOncePerMetric)
{
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1)), review(now - 2h, snapshot(1)) };
    const auto summary
        = Corvale::ProgressDashboardAnalyzer::summarize(archives, ProgressDashboardRange::all, now, shanghai);
    // The four metrics' point dates are concatenated, oldest first within each, so two reviews
    // yield eight entries.
    const std::vector<Date> expected { now - 2h, now - 1h, now - 2h, now - 1h, now - 2h, now - 1h, now - 2h, now - 1h };
    EXPECT_EQ(ProgressDashboardContent::visibleDates(summary), expected);
}

TEST_F(ProgressDashboardContentTest, ShortDateFollowsTheLocaleAndTheZone)
{
    // 20:00 UTC on 29 May is 04:00 on 30 May in Shanghai but 16:00 on 29 May in New York.
    const Date lateUtc = utc(2026y / std::chrono::May / 29, 20);
    EXPECT_EQ(Corvale::ShortDate::text(lateUtc, shanghai), "2026/05/30");
    EXPECT_EQ(Corvale::ShortDate::text(lateUtc, LocalCalendar("America/New_York")), "2026/05/29");
    // This inner scoped locale overrides the fixture's zh_CN for the rest of the test and switches
    // to a day.month.year format.
    const ScopedDefaultLocale german("de_DE");
    EXPECT_EQ(Corvale::ShortDate::text(lateUtc, shanghai), "30.05.2026");
}

TEST_F(ProgressDashboardContentTest, DirectionCardNamesTheDirection)
{
    struct Case {
        ProgressDirection direction;
        const char* symbol;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        { ProgressDirection::collecting, "chart.line.uptrend.xyaxis", "正在积累趋势",
            "积累到 4 次复盘后，会显示整体变化。" },
        { ProgressDirection::improving, "arrow.up.right.circle.fill", "整体有所改善",
            "多项表达指标比这个时间段前半程更好。" },
        { ProgressDirection::steady, "equal.circle.fill", "整体保持稳定", "各项指标暂时没有明显变化。" },
        { ProgressDirection::fluctuating, "waveform.path.ecg", "最近有所波动",
            "部分指标最近有所上升，可以留意下方建议。" },
    };
    for (const Case& test : cases) {
        // The symbol comes from ProgressDashboardContent, while title and detail are members of
        // ProgressDirection.
        EXPECT_EQ(ProgressDashboardContent::directionIcon(test.direction), test.symbol);
        EXPECT_EQ(test.direction.title(), test.title);
        EXPECT_EQ(test.direction.detail(), test.detail);
    }
}

TEST_F(ProgressDashboardContentTest, EachMetricHasItsLabelSymbolAndUnit)
{
    struct Case {
        ProgressMetricKind metric;
        const char* label;
        const char* symbol;
        const char* unit;
    };
    const Case cases[] = {
        { ProgressMetricKind::fillerRate, "填充词", "ellipsis.bubble", "个 / 100 词" },
        { ProgressMetricKind::hedgeRate, "保留语", "questionmark.bubble", "个 / 100 词" },
        { ProgressMetricKind::longTurnRate, "长句", "text.alignleft", "段 / 10 段" },
        { ProgressMetricKind::practiceSignalRate, "重点表达", "scope", "段 / 10 段" },
    };
    // Rows follow the analyzer's metric order, and each label matches
    // ProgressMetricPresentation::of for the same metric.
    const auto page = content({ review(now - 1h, snapshot(1)) });
    ASSERT_EQ(page.rows.size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        const Case& test = cases[index];
        const ProgressMetricRowContent& row = page.rows[index];
        EXPECT_EQ(row.metric, test.metric);
        EXPECT_EQ(row.label, test.label);
        EXPECT_EQ(row.symbol, test.symbol);
        EXPECT_EQ(row.unit, test.unit);
        EXPECT_EQ(Corvale::ProgressMetricPresentation::of(test.metric).label, test.label);
    }
}

TEST_F(ProgressDashboardContentTest, OneReviewShowsItsValuesButNoChartOrChange)
{
    // Values keep one fraction digit with grouping; 0.25 comes out as 0.2, so a half is not always
    // rounded up here.
    const auto page = content({ review(now - 1h, snapshot(3, 0.25, 12.04, 1234.56)) });
    const char* values[] = { "3.0", "0.2", "12.0", "1,234.6" };
    ASSERT_EQ(page.rows.size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(page.rows[index].latestValueText, values[index]);
        // One point is too few for a chart, and with no percent the change keeps the collecting
        // label.
        EXPECT_FALSE(page.rows[index].showsChart);
        EXPECT_TRUE(page.rows[index].chartValues.empty());
        EXPECT_EQ(page.rows[index].change.text, "积累中");
    }
    EXPECT_EQ(page.reviewCountText, "基于 1 次复盘");
}

TEST_F(ProgressDashboardContentTest, LatestValueHasOneFractionDigitInTheLocale)
{
    // valueText keeps one fraction digit even for whole numbers.
    EXPECT_EQ(ProgressMetricRowContent::valueText(3), "3.0");
    EXPECT_EQ(ProgressMetricRowContent::valueText(0), "0.0");
    const ScopedDefaultLocale german("de_DE");
    EXPECT_EQ(ProgressMetricRowContent::valueText(3), "3,0");
}

TEST_F(ProgressDashboardContentTest, ChartValuesFollowTheTrendInOrder)
{
    // Given as 1h, 3h and 2h before now, the chart orders them 3h, 2h, 1h.
    const std::vector<ReviewArchive> archives { review(now - 1h, snapshot(1.5, 4)), review(now - 3h, snapshot(2.5, 5)),
        review(now - 2h, snapshot(0.5, 6)) };
    const auto page = content(archives);
    EXPECT_TRUE(page.rows[0].showsChart);
    EXPECT_EQ(page.rows[0].chartValues, (std::vector<double> { 2.5, 0.5, 1.5 }));
    EXPECT_EQ(page.rows[1].chartValues, (std::vector<double> { 5, 6, 4 }));
    // The latest value is the newest review's, not the first one given.
    EXPECT_EQ(page.rows[0].latestValueText, "1.5");
}

TEST(ProgressChangeLabel, ArrowAndColourCarryTheDirection)
{
    struct Case {
        std::optional<std::int64_t> percent;
        ProgressChangeLabel label;
    };
    const QString down = QStringLiteral("arrow.down.right");
    const QString up = QStringLiteral("arrow.up.right");
    // Positive percents mean the rate fell. 10 or more shows the percent with a down arrow in
    // accent, -10 or less an up arrow in orange, and -9 through 9 the steady label with no arrow.
    // At a magnitude of 200 or more, the number gives way to a fixed label, even for the smallest
    // int64.
    const Case cases[] = {
        { std::nullopt, { "积累中", std::nullopt, Color::tertiary } },
        { 60, { "60%", down, Color::accent } },
        { 10, { "10%", down, Color::accent } },
        { 9, { "基本稳定", std::nullopt, Color::secondary } },
        { 0, { "基本稳定", std::nullopt, Color::secondary } },
        { -9, { "基本稳定", std::nullopt, Color::secondary } },
        { -10, { "10%", up, Color::orange } },
        { -199, { "199%", up, Color::orange } },
        { -200, { "明显增加", up, Color::orange } },
        { 199, { "199%", down, Color::accent } },
        { 200, { "明显减少", down, Color::accent } },
        { 12345, { "明显减少", down, Color::accent } },
        { std::numeric_limits<std::int64_t>::min(), { "明显增加", up, Color::orange } },
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ProgressChangeLabel::make(test.percent), test.label) << test.percent.value_or(-1);
    }
}

TEST(ProgressNextStepContent, RecommendationElseCurrentFocusElseWaiting)
{
    const ProgressRecommendation clarity { IssueType::clarity, 2, 4 };
    // A recommendation takes precedence, and isNextFocus is true only when the given focus equals
    // the recommended type.
    const auto recommended = ProgressNextStepContent::make(clarity, std::nullopt);
    EXPECT_EQ(recommended.kind, ProgressNextStepContent::Kind::recommendation);
    EXPECT_EQ(recommended.heading, "接下来");
    EXPECT_EQ(recommended.focusName, "表达更清楚");
    EXPECT_EQ(recommended.explanation, "最近 4 次复盘中出现 2 次，值得优先留意。");
    EXPECT_EQ(recommended.recommendedType, IssueType::clarity);
    EXPECT_FALSE(recommended.isNextFocus);
    EXPECT_EQ(recommended.buttonTitle, "设为下次重点");
    EXPECT_EQ(recommended.setLabelText, "已设为下次重点");
    EXPECT_EQ(recommended.setLabelSymbol, "checkmark.circle.fill");

    EXPECT_TRUE(ProgressNextStepContent::make(clarity, IssueType::clarity).isNextFocus);
    const auto otherFocus = ProgressNextStepContent::make(clarity, IssueType::grammar);
    EXPECT_FALSE(otherFocus.isNextFocus);
    EXPECT_EQ(otherFocus.focusName, "表达更清楚");

    // Plain decimal, no grouping.
    EXPECT_EQ(ProgressNextStepContent::make(ProgressRecommendation { IssueType::grammar, 1234, 12345 }, std::nullopt)
                  .explanation,
        "最近 12345 次复盘中出现 1234 次，值得优先留意。");

    // Without a recommendation, a set focus becomes the current-focus kind with its name and no
    // recommendedType.
    const auto current = ProgressNextStepContent::make(std::nullopt, IssueType::grammar);
    EXPECT_EQ(current.kind, ProgressNextStepContent::Kind::currentFocus);
    EXPECT_EQ(current.focusName, "语法准确");
    EXPECT_EQ(current.explanation, "当前的下次重点。积累更多复盘后，这里会结合长期趋势给出建议。");
    EXPECT_EQ(current.recommendedType, std::nullopt);

    // Neither input gives the waiting kind with no focus name.
    const auto waiting = ProgressNextStepContent::make(std::nullopt, std::nullopt);
    EXPECT_EQ(waiting.kind, ProgressNextStepContent::Kind::waiting);
    EXPECT_EQ(waiting.focusName, std::nullopt);
    EXPECT_EQ(waiting.explanation, "积累更多复盘后，这里会显示一个建议重点。");
}

TEST_F(ProgressDashboardContentTest, CountsArePlainDecimals)
{
    std::vector<ReviewArchive> archives;
    // 1200 reviews a minute apart reach back 20 hours, to 16:00 on 14 June local time, so coverage
    // spans two days.
    for (int index = 0; index < 1200; ++index) {
        archives.push_back(review(now - std::chrono::minutes(index + 1), snapshot(1)));
    }
    const auto page = content(archives);
    // Counts stay ungrouped, unlike latest values, which group thousands.
    EXPECT_EQ(page.reviewCountText, "基于 1200 次复盘");
    EXPECT_EQ(page.dataCoverageDescription, "数据覆盖  2026/06/14 – 2026/06/15 · 1200 次复盘");
}

} // namespace progress_dashboard_content_tests
