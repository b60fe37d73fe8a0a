/*
 * Tests the progress dashboard page over a real coordinator's review library. A ManualClock and a
 * fixed Asia/Shanghai calendar are passed in, so ranges and day boundaries are repeatable. History
 * and next focus are replaced through CoordinatorState: some tests build a fresh page afterwards,
 * others check that an existing page updates in place. The helpers look labels up by object name
 * and treat hidden labels as empty, so checks see only what is visible. Further tests cover the
 * sparkline on its own, its drawn pixels, symbol coverage in the icon set, and the page factory's
 * use of the services clock.
 */
#include "Corvale/ui/library/ProgressDashboardView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/ProgressMetricPresentation.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/library/ProgressMetricRow.h"
#include "Corvale/ui/library/ProgressRangePicker.h"
#include "Corvale/ui/library/ProgressSparkline.h"
#include "Corvale/ui/shell/PageFactory.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace progress_dashboard_view_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::AppCoordinator;
using Corvale::IssueType;
using Corvale::ProgressDashboardRange;
using Corvale::ProgressDashboardView;
using Corvale::ProgressMetricRow;
using Corvale::ReviewArchive;

// 12:00 on 15 June 2026 in Shanghai.
const Date now = utc(2026y / std::chrono::June / 15, 4);

// A page over a real coordinator, in zh_CN and Shanghai's zone at `now`.
class ProgressDashboardViewTest : public ::testing::Test {
protected:
    // Declared first so zh_CN is the default locale before the environment and coordinator are
    // built, and it is restored last.
    ScopedDefaultLocale locale { "zh_CN" };
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    // The coordinator is launched during member initialisation, before any test body runs.
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    // This clock is the one the page reads; the environment's own clock is separate.
    Platform::ManualClock clock { now };

    // Each call builds a new page, so the range picker starts from its default every time.
    std::unique_ptr<ProgressDashboardView> page()
    {
        return std::make_unique<ProgressDashboardView>(
            coordinator->reviewLibrary(), clock, [] { return Platform::LocalCalendar("Asia/Shanghai"); });
    }

    // A missing label yields a marker string naming it, so the failure message shows which name
    // was not found, with no null dereference.
    static QString text(const QWidget& page, const char* name)
    {
        const auto* label = page.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
    }

    static bool shown(const QWidget* widget, const QWidget& page) { return widget && widget->isVisibleTo(&page); }

    // Absent and hidden labels both read as empty, so expecting an empty string covers either
    // case.
    static QString rowText(const ProgressMetricRow& row, const char* name)
    {
        const auto* label = row.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(&row) ? label->text() : QString();
    }

    static QString changeSymbol(const ProgressMetricRow& row)
    {
        const auto* symbol = row.findChild<QLabel*>(QStringLiteral("changeSymbol"));
        // The symbol is compared by its name property, not by its pixels.
        return symbol && symbol->isVisibleTo(&row) ? symbol->property("symbol").toString() : QString();
    }

    static QColor textColor(const ProgressMetricRow& row, const char* name)
    {
        // No null check: the named label must exist in the row.
        return row.findChild<QLabel*>(QString::fromLatin1(name))->palette().color(QPalette::WindowText);
    }
};

TEST_F(ProgressDashboardViewTest, WithoutComparableReviewsEveryPartSaysSo)
{
    // A review without a snapshot cannot be compared, so the counts below stay at 0.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review(now - 1h, std::nullopt) });
    const auto view = page();
    // A new page opens on the thirty-day range.
    EXPECT_EQ(view->range(), ProgressDashboardRange::thirtyDays);
    EXPECT_TRUE(view->rangePicker()->segment(ProgressDashboardRange::thirtyDays)->isChecked());
    EXPECT_EQ(text(*view, "title"), "进步");
    // The span ends on the clock's local day and starts thirty days earlier.
    EXPECT_EQ(text(*view, "selectedRangeDescription"), "统计区间  2026/05/16 – 2026/06/15");
    EXPECT_EQ(text(*view, "dataCoverageDescription"), "这个时间段还没有可比较的复盘");
    EXPECT_EQ(text(*view, "directionTitle"), "正在积累趋势");
    EXPECT_EQ(text(*view, "directionDetail"), "积累到 4 次复盘后，会显示整体变化。");
    EXPECT_EQ(text(*view, "reviewCount"), "基于 0 次复盘");
    EXPECT_EQ(text(*view, "metricsTitle"), "指标变化");
    EXPECT_EQ(text(*view, "metricsNote"), "走势按复盘顺序排列");
    // The four rows are fixed and ordered: fillers, hedges, long turns, key phrases.
    ASSERT_EQ(view->metricRows().size(), 4u);
    const char* labels[] = { "填充词", "保留语", "长句", "重点表达" };
    for (std::size_t index = 0; index < 4; ++index) {
        const ProgressMetricRow& row = *view->metricRows()[index];
        EXPECT_EQ(rowText(row, "metricLabel"), labels[index]);
        EXPECT_EQ(rowText(row, "missingValue"), "暂无数据");
        // Hidden value and unit labels read as empty through rowText.
        EXPECT_EQ(rowText(row, "latestValue"), "");
        EXPECT_EQ(rowText(row, "unit"), "");
        EXPECT_FALSE(row.sparkline()->showsChart());
        EXPECT_TRUE(shown(row.sparkline()->placeholderLabel(), row));
        EXPECT_EQ(row.sparkline()->placeholderLabel()->text(), "再完成一次复盘后显示走势");
        EXPECT_EQ(rowText(row, "changeText"), "积累中");
        EXPECT_EQ(changeSymbol(row), "");
    }
    EXPECT_EQ(text(*view, "nextStepHeading"), "接下来");
    EXPECT_FALSE(shown(view->findChild<QLabel*>("nextStepName"), *view));
    EXPECT_EQ(text(*view, "nextStepExplanation"), "积累更多复盘后，这里会显示一个建议重点。");
    EXPECT_FALSE(shown(view->setNextFocusButton(), *view));
    EXPECT_FALSE(shown(view->findChild<QWidget*>("nextFocusSetLabel"), *view));
    EXPECT_EQ(text(*view, "footnote"), "趋势根据本机保存的标准化指标计算，不会额外调用 AI。");
}

TEST_F(ProgressDashboardViewTest, ThePickerChoosesTheRangeAndAllStartsADayBackWithoutReviews)
{
    const auto view = page();
    const auto* picker = view->rangePicker();
    // The picker has a fixed width of 350 pixels.
    EXPECT_EQ(picker->width(), 350);
    for (const ProgressDashboardRange range : ProgressDashboardRange::allCases()) {
        // Each segment's text is its range's raw value.
        EXPECT_EQ(picker->segment(range)->text(), range.rawValue());
        EXPECT_TRUE(picker->segment(range)->isCheckable());
    }
    QTest::mouseClick(view->rangePicker()->segment(ProgressDashboardRange::all), Qt::LeftButton);
    EXPECT_EQ(view->range(), ProgressDashboardRange::all);
    // Choosing one segment unchecks the others.
    EXPECT_FALSE(view->rangePicker()->segment(ProgressDashboardRange::thirtyDays)->isChecked());
    // With no reviews, all starts one day before the clock's local day.
    EXPECT_EQ(text(*view, "selectedRangeDescription"), "统计区间  2026/06/14 – 2026/06/15");

    QTest::mouseClick(view->rangePicker()->segment(ProgressDashboardRange::sevenDays), Qt::LeftButton);
    // The seven-day span starts seven days back.
    EXPECT_EQ(text(*view, "selectedRangeDescription"), "统计区间  2026/06/08 – 2026/06/15");
}

TEST_F(ProgressDashboardViewTest, TheRangeStartsAtThirtyDaysEachTimeThePageIsMade)
{
    // A review twenty days back is inside thirty days but outside seven.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review(now - std::chrono::days(20), snapshot(1)) });
    {
        const auto first = page();
        QTest::mouseClick(first->rangePicker()->segment(ProgressDashboardRange::sevenDays), Qt::LeftButton);
        // The first page, switched to seven days, counts 0 and is destroyed at the end of the
        // block. The second page starts again at thirty days and counts the review.
        EXPECT_EQ(text(*first, "reviewCount"), "基于 0 次复盘");
    }
    const auto second = page();
    EXPECT_EQ(second->range(), ProgressDashboardRange::thirtyDays);
    EXPECT_EQ(text(*second, "reviewCount"), "基于 1 次复盘");
}

TEST_F(ProgressDashboardViewTest, OneReviewShowsItsValuesWithOneFractionDigit)
{
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review(now - 1h, snapshot(3, 0.4, 12, 2.25)) });
    const auto view = page();
    EXPECT_EQ(text(*view, "dataCoverageDescription"), "数据覆盖  2026/06/15 · 1 次复盘");
    // Each value shows one fraction digit: 3 gives 3.0, 12 gives 12.0 and 2.25 gives 2.2.
    const char* values[] = { "3.0", "0.4", "12.0", "2.2" };
    const char* units[] = { "个 / 100 词", "个 / 100 词", "段 / 10 段", "段 / 10 段" };
    for (std::size_t index = 0; index < 4; ++index) {
        const ProgressMetricRow& row = *view->metricRows()[index];
        EXPECT_EQ(rowText(row, "latestValue"), values[index]);
        EXPECT_EQ(rowText(row, "unit"), units[index]);
        EXPECT_EQ(rowText(row, "missingValue"), "");
        // One review is not enough for a chart or a change.
        EXPECT_FALSE(row.sparkline()->showsChart());
        EXPECT_EQ(rowText(row, "changeText"), "积累中");
    }
}

TEST_F(ProgressDashboardViewTest, ValuesFollowTheLocalesDecimalSeparator)
{
    // This locale replaces the fixture's until the test ends, so values use a decimal comma.
    const ScopedDefaultLocale german("de_DE");
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review(now - 1h, snapshot(3)) });
    const auto view = page();
    EXPECT_EQ(rowText(*view->metricRows()[0], "latestValue"), "3,0");
}

TEST_F(ProgressDashboardViewTest, SeveralReviewsOnOneDayNameThatDayOnce)
{
    // 01:00 and 23:00 on 14 June in Shanghai, two days apart in UTC.
    Corvale::CoordinatorState::setReviewHistory(*coordinator,
        { review(utc(2026y / std::chrono::June / 14, 15), snapshot(1)),
            review(utc(2026y / std::chrono::June / 13, 17), snapshot(1)) });
    const auto view = page();
    // Both reviews fall on the same local day, so coverage names it once with a count of 2.
    EXPECT_EQ(text(*view, "dataCoverageDescription"), "数据覆盖  2026/06/14 · 2 次复盘");
}

// Four reviews, oldest first, whose rates go from `first` (two reviews) to
// `second` (two reviews), metric by metric.
std::vector<ReviewArchive> halves(const std::array<double, 4>& first, const std::array<double, 4>& second)
{
    // Indexes 0 and 1 are the newest, 1 and 2 hours back, and take `second`. Indexes 2 and 3 are
    // older and take `first`.
    std::vector<ReviewArchive> archives;
    for (int index = 0; index < 4; ++index) {
        const auto& rates = index < 2 ? second : first;
        archives.push_back(
            review(now - std::chrono::hours(index + 1), snapshot(rates[0], rates[1], rates[2], rates[3])));
    }
    return archives;
}

// A fall in a rate is shown in accent with a down-right arrow, and a rise in orange with an
// up-right arrow.
TEST_F(ProgressDashboardViewTest, ChangeLabelsCarryTheDirectionInArrowAndColour)
{
    struct Expected {
        const char* text;
        const char* symbol;
        QColor color;
    };
    const QColor accent = Corvale::Look::accent();
    const QColor orange = Corvale::Look::orange();
    const QColor secondary = Corvale::Look::secondaryText();
    // Percents 60, 10, 9, -9, then -10, -200, 200, 0.
    const std::vector<std::pair<std::vector<ReviewArchive>, std::array<Expected, 4>>> cases {
        { halves({ 5, 10, 100, 100 }, { 2, 9, 91, 109 }),
            { Expected { "60%", "arrow.down.right", accent }, Expected { "10%", "arrow.down.right", accent },
                Expected { "基本稳定", "", secondary }, Expected { "基本稳定", "", secondary } } },
        { halves({ 10, 1, 3, 1 }, { 11, 3, 0, 1 }),
            { Expected { "10%", "arrow.up.right", orange }, Expected { "明显增加", "arrow.up.right", orange },
                Expected { "100%", "arrow.down.right", accent }, Expected { "基本稳定", "", secondary } } },
    };
    for (const auto& [archives, expected] : cases) {
        Corvale::CoordinatorState::setReviewHistory(*coordinator, archives);
        // A new page is built for each case after its history is set.
        const auto view = page();
        for (std::size_t index = 0; index < 4; ++index) {
            const ProgressMetricRow& row = *view->metricRows()[index];
            EXPECT_EQ(rowText(row, "changeText"), expected[index].text) << index;
            EXPECT_EQ(changeSymbol(row), expected[index].symbol) << index;
            EXPECT_EQ(textColor(row, "changeText"), expected[index].color) << index;
        }
    }
}

TEST_F(ProgressDashboardViewTest, ChartPointsAreTheTrendsValuesInOrder)
{
    Corvale::CoordinatorState::setReviewHistory(*coordinator,
        { review(now - 1h, snapshot(1.5, 4)), review(now - 3h, snapshot(2.5, 5)), review(now - 2h, snapshot(0.5, 6)) });
    const auto view = page();
    const QList<QPointF> filler { { 0, 2.5 }, { 1, 0.5 }, { 2, 1.5 } };
    const ProgressMetricRow& row = *view->metricRows()[0];
    EXPECT_TRUE(row.sparkline()->showsChart());
    EXPECT_FALSE(shown(row.sparkline()->placeholderLabel(), row));
    EXPECT_EQ(row.sparkline()->linePoints(), filler);
    EXPECT_EQ(row.sparkline()->dotPoints(), filler);
    EXPECT_EQ(view->metricRows()[1]->sparkline()->linePoints(), (QList<QPointF> { { 0, 5 }, { 1, 6 }, { 2, 4 } }));

    // Under seven days a single review is left: the chart gives way to the
    // placeholder, and its series are emptied.
    Corvale::CoordinatorState::setReviewHistory(
        *coordinator, { review(now - 1h, snapshot(1.5)), review(now - std::chrono::days(9), snapshot(2)) });
    QTest::mouseClick(view->rangePicker()->segment(ProgressDashboardRange::sevenDays), Qt::LeftButton);
    EXPECT_FALSE(row.sparkline()->showsChart());
    EXPECT_TRUE(row.sparkline()->linePoints().isEmpty());
    EXPECT_EQ(row.sparkline()->placeholderLabel()->text(), "再完成一次复盘后显示走势");
}

TEST_F(ProgressDashboardViewTest, TheNextStepCardShowsOneOfThreeBlocks)
{
    Corvale::CoordinatorState::setReviewHistory(*coordinator,
        { review(now - 1h, snapshot(1), { issue(IssueType::clarity, 100) }), review(now - 2h, snapshot(1)) });
    const auto view = page();
    EXPECT_EQ(text(*view, "nextStepName"), "表达更清楚");
    EXPECT_TRUE(shown(view->findChild<QLabel*>("nextStepName"), *view));
    EXPECT_EQ(text(*view, "nextStepExplanation"), "最近 2 次复盘中出现 1 次，值得优先留意。");
    EXPECT_TRUE(shown(view->setNextFocusButton(), *view));
    EXPECT_EQ(view->setNextFocusButton()->text(), "设为下次重点");
    EXPECT_FALSE(shown(view->findChild<QWidget*>("nextFocusSetLabel"), *view));

    // Setting the suggested type as the focus swaps the button for the label on the open page.
    Corvale::CoordinatorState::setNextFocusType(*coordinator, IssueType::clarity);
    EXPECT_FALSE(shown(view->setNextFocusButton(), *view));
    EXPECT_TRUE(shown(view->findChild<QWidget*>("nextFocusSetLabel"), *view));
    EXPECT_EQ(text(*view, "nextFocusSetText"), "已设为下次重点");
    EXPECT_EQ(view->findChild<QLabel*>("nextFocusSetSymbol")->property("symbol").toString(), "checkmark.circle.fill");
    EXPECT_EQ(
        view->findChild<QLabel*>("nextFocusSetText")->palette().color(QPalette::WindowText), Corvale::Look::green());

    // No counted review: the set focus stands alone.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, {});
    EXPECT_EQ(text(*view, "nextStepName"), "表达更清楚");
    EXPECT_EQ(text(*view, "nextStepExplanation"), "当前的下次重点。积累更多复盘后，这里会结合长期趋势给出建议。");
    EXPECT_FALSE(shown(view->setNextFocusButton(), *view));
    EXPECT_FALSE(shown(view->findChild<QWidget*>("nextFocusSetLabel"), *view));
}

TEST_F(ProgressDashboardViewTest, TheButtonSetsTheFocusAndGivesWayToTheLabel)
{
    // A focus different from the suggested concision keeps the button visible.
    Corvale::CoordinatorState::setNextFocusType(*coordinator, IssueType::grammar);
    Corvale::CoordinatorState::setReviewHistory(
        *coordinator, { review(now - 1h, snapshot(1), { issue(IssueType::concision, 70) }) });
    const auto view = page();
    ASSERT_TRUE(shown(view->setNextFocusButton(), *view));
    QTest::mouseClick(view->setNextFocusButton(), Qt::LeftButton);
    // runQueuedWork lets the click's work complete before the coordinator's focus is read.
    Corvale::testing::runQueuedWork();
    EXPECT_EQ(coordinator->nextFocusType(), IssueType::concision);
    EXPECT_FALSE(shown(view->setNextFocusButton(), *view));
    EXPECT_TRUE(shown(view->findChild<QWidget*>("nextFocusSetLabel"), *view));
    // The choice is also saved with the review.
    Corvale::testing::waitUntil(&coordinator->reviewLibrary(), &Corvale::ReviewLibrary::reviewHistoryChanged,
        [this] { return coordinator->reviewHistory().front().nextFocusType() == IssueType::concision; });
}

TEST_F(ProgressDashboardViewTest, ItFollowsTheHistory)
{
    // The page is made before any history, so the later counts prove it follows history changes.
    const auto view = page();
    EXPECT_EQ(text(*view, "reviewCount"), "基于 0 次复盘");
    std::vector<ReviewArchive> archives;
    for (int index = 0; index < 4; ++index) {
        // The two newest reviews have rate 1 and the two older ones rate 2, so the first two
        // metrics fall and the direction reads as improving.
        archives.push_back(review(now - std::chrono::hours(index + 1), snapshot(index < 2 ? 1 : 2, index < 2 ? 1 : 2)));
    }
    Corvale::CoordinatorState::setReviewHistory(*coordinator, archives);
    EXPECT_EQ(text(*view, "reviewCount"), "基于 4 次复盘");
    EXPECT_EQ(text(*view, "directionTitle"), "整体有所改善");
    EXPECT_EQ(view->findChild<QLabel*>("directionSymbol")->property("symbol").toString(), "arrow.up.right.circle.fill");
}

TEST_F(ProgressDashboardViewTest, EachDrawingReadsTheTimeAgain)
{
    Corvale::CoordinatorState::setReviewHistory(
        *coordinator, { review(now - 1h, snapshot(2)), review(now - std::chrono::days(25), snapshot(1)) });
    const auto view = page();
    EXPECT_EQ(text(*view, "selectedRangeDescription"), "统计区间  2026/05/16 – 2026/06/15");
    EXPECT_EQ(text(*view, "reviewCount"), "基于 2 次复盘");

    // Ten days on, the review 25 days back falls out of the 30 days.
    clock.advance(std::chrono::days(10));
    Corvale::CoordinatorState::setReviewHistory(*coordinator,
        { review(now + std::chrono::days(9), snapshot(3)), review(now - 1h, snapshot(2)),
            review(now - std::chrono::days(25), snapshot(1)) });
    // The range moves forward ten days. The review 25 days back is now 35 days back and drops out,
    // leaving the hour-old review and the one nine days ahead.
    EXPECT_EQ(text(*view, "selectedRangeDescription"), "统计区间  2026/05/26 – 2026/06/25");
    EXPECT_EQ(text(*view, "dataCoverageDescription"), "数据覆盖  2026/06/15 – 2026/06/24 · 2 次复盘");
    EXPECT_EQ(text(*view, "reviewCount"), "基于 2 次复盘");
    // Oldest first: 2 from the hour-old review, then 3 from the newer one.
    EXPECT_EQ(view->metricRows()[0]->sparkline()->linePoints(), (QList<QPointF> { { 0, 2 }, { 1, 3 } }));
}

TEST_F(ProgressDashboardViewTest, TheSparklineDrawsAChartOnlyWhenTheContentHasOne)
{
    Corvale::ProgressSparkline sparkline(QStringLiteral("占位"), QStringLiteral("x"), QStringLiteral("y"));
    sparkline.setContent(true, { 1, 2 }, QStringLiteral("占位"));
    EXPECT_TRUE(sparkline.showsChart());
    EXPECT_FALSE(shown(sparkline.placeholderLabel(), sparkline));
    EXPECT_EQ(sparkline.linePoints(), (QList<QPointF> { { 0, 1 }, { 1, 2 } }));

    // Passing false empties the series even though values are given, and shows the placeholder
    // text.
    sparkline.setContent(false, { 1, 2, 3 }, QStringLiteral("没有图"));
    EXPECT_FALSE(sparkline.showsChart());
    EXPECT_TRUE(shown(sparkline.placeholderLabel(), sparkline));
    EXPECT_EQ(sparkline.placeholderLabel()->text(), "没有图");
    EXPECT_TRUE(sparkline.linePoints().isEmpty());
}

// Between two equal rates the line stays level with them: a spline through
// the same points dipped well below, to rates no review measured.
TEST_F(ProgressDashboardViewTest, TheLineStaysLevelBetweenEqualNeighbours)
{
    Corvale::ProgressSparkline sparkline(QStringLiteral("占位"), QStringLiteral("x"), QStringLiteral("y"));
    sparkline.setContent(true, { 10, 1, 1, 10 }, QStringLiteral("占位"));
    sparkline.resize(240, Corvale::ProgressSparkline::chartHeight);
    sparkline.show();
    Corvale::testing::settle();
    const QImage drawn = sparkline.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // drawnAt maps a series point to widget pixels. Both points have value 1, so their y must
    // match.
    const QPointF left = sparkline.drawnAt(QPointF(1, 1));
    const QPointF right = sparkline.drawnAt(QPointF(2, 1));
    ASSERT_DOUBLE_EQ(left.y(), right.y());
    // A gap of at least 40 pixels leaves columns clear of the dots to test.
    ASSERT_GT(right.x() - left.x(), 40) << "too narrow to tell";

    const QColor accent = Corvale::Look::accent();
    // A pixel counts as line when its RGB distance from the accent colour, summed per channel, is
    // under 90.
    const auto isLine = [&accent](QColor pixel) {
        return std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green())
            + std::abs(pixel.blue() - accent.blue())
            < 90;
    };
    // Clear of the dots. The line is 2.5 pixels wide: its colour reaches
    // half of that, and half a pixel more where it is smoothed, from its
    // middle.
    const int dotRoom = 6;
    const double reach = 1.75;
    // Starts and ends 6 pixels inside each dot centre so that dot pixels are not tested.
    const int first = static_cast<int>(std::ceil(left.x())) + dotRoom;
    const int last = static_cast<int>(std::floor(right.x())) - dotRoom;
    int columnsWithLine = 0;
    for (int x = first; x <= last; ++x) {
        bool found = false;
        for (int y = 0; y < drawn.height(); ++y) {
            if (isLine(drawn.pixelColor(x, y))) {
                found = true;
                // y + 0.5 is the pixel's centre. Every line pixel must lie within 1.75 of the
                // level y.
                EXPECT_LE(std::abs(y + 0.5 - left.y()), reach) << "at x " << x << ", y " << y << ", level " << left.y();
            }
        }
        columnsWithLine += found ? 1 : 0;
    }
    // Every tested column must contain line pixels, so the line is not broken between the dots.
    EXPECT_EQ(columnsWithLine, last - first + 1) << "the line runs all the way";
    EXPECT_EQ(sparkline.dotPoints(), (QList<QPointF> { { 0, 10 }, { 1, 1 }, { 2, 1 }, { 3, 10 } }));
}

TEST_F(ProgressDashboardViewTest, EverySymbolThePageNamesHasADrawing)
{
    // Fixed symbols plus every direction icon and every metric symbol. Each must be known to Icons
    // and give a non-null 16-pixel pixmap.
    QStringList symbols { "calendar", "checkmark.circle.fill", "arrow.down.right", "arrow.up.right" };
    for (const auto direction : { Corvale::ProgressDirection::collecting, Corvale::ProgressDirection::improving,
             Corvale::ProgressDirection::steady, Corvale::ProgressDirection::fluctuating }) {
        symbols << Corvale::ProgressDashboardContent::directionIcon(direction);
    }
    for (const auto metric : Corvale::ProgressMetricKind::allCases()) {
        symbols << Corvale::ProgressMetricPresentation::of(metric).symbol;
    }
    for (const QString& symbol : symbols) {
        EXPECT_TRUE(Corvale::Icons::contains(symbol)) << symbol.toStdString();
        EXPECT_FALSE(Corvale::Icons::pixmap(symbol, Qt::black, 16).isNull()) << symbol.toStdString();
    }
}

TEST(ProgressDashboardPage, TheMainWindowsProgressPageIsTheDashboardOnTheServicesClock)
{
    const ScopedDefaultLocale locale("zh_CN");
    Corvale::shell_testing::ShellEnvironment shell;
    // Long past, so not the system clock's time; noon in UTC is the 15th in
    // all but the farthest zones.
    shell.env.clock.set(utc(2001y / std::chrono::January / 15, 12));
    Corvale::ContentRoute route;
    route.view = Corvale::ContentRoute::View::progressDashboardView;
    QWidget parent;
    const auto* made
        = qobject_cast<ProgressDashboardView*>(Corvale::PageFactory::makePage(route, shell.services(), &parent));
    ASSERT_NE(made, nullptr);
    // The range must end on the shell clock's day, not on the system date.
    EXPECT_TRUE(made->content().selectedRangeDescription.endsWith(QStringLiteral(" – 2001/01/15")))
        << made->content().selectedRangeDescription.toStdString();
}

} // namespace progress_dashboard_view_tests
