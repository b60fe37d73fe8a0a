/*
 * Builds everything the progress dashboard page shows for one range, from either the raw review
 * archives (summarized by ProgressDashboardAnalyzer first) or a ready summary. The summary
 * overload gathers every trend point's date once and shares that list between the range line and
 * the coverage line. It copies the direction's symbol, title and detail, formats the review count,
 * and makes one row per trend in the summary's order. It then passes the recommendation and the
 * caller's current focus to the next-step card. The same `now` and calendar feed the analysis and
 * both date lines.
 */
#include "Corvale/library-ui/ProgressDashboardContent.h"

#include "Corvale/library-ui/ProgressDashboardAnalyzer.h"
#include "Corvale/library-ui/ShortDate.h"

#include <algorithm>

namespace Corvale {

ProgressDashboardContent ProgressDashboardContent::make(const std::vector<ReviewArchive>& archives,
    ProgressDashboardRange range, std::optional<IssueType> nextFocusType, TimePoint now,
    const Platform::LocalCalendar& calendar)
{
    // This overload only adds the analysis step; all formatting lives in the summary overload, so
    // both give equal content for the same summary.
    return make(
        ProgressDashboardAnalyzer::summarize(archives, range, now, calendar), range, nextFocusType, now, calendar);
}

ProgressDashboardContent ProgressDashboardContent::make(const ProgressDashboardSummary& summary,
    ProgressDashboardRange range, std::optional<IssueType> nextFocusType, TimePoint now,
    const Platform::LocalCalendar& calendar)
{
    // Computed once and read by both descriptions.
    const std::vector<TimePoint> dates = visibleDates(summary);
    ProgressDashboardContent content;
    content.range = range;
    content.selectedRangeDescription = makeSelectedRangeDescription(range, dates, now, calendar);
    content.dataCoverageDescription = makeDataCoverageDescription(dates, summary.reviewCount, calendar);
    content.directionSymbol = directionIcon(summary.direction);
    content.directionTitle = summary.direction.title();
    content.directionDetail = summary.direction.detail();
    // Uses the summary's count of comparable reviews, not the number of trend points.
    content.reviewCountText = QStringLiteral("基于 %1 次复盘").arg(QString::number(summary.reviewCount));
    content.rows.reserve(summary.metrics.size());
    for (const ProgressMetricTrend& trend : summary.metrics) {
        content.rows.push_back(ProgressMetricRowContent::make(trend));
    }
    // A recommendation, when present, takes precedence over nextFocusType in the card.
    content.nextStep = ProgressNextStepContent::make(summary.recommendation, nextFocusType);
    return content;
}

std::vector<ProgressDashboardContent::TimePoint> ProgressDashboardContent::visibleDates(
    const ProgressDashboardSummary& summary)
{
    // Duplicates stay: a review with a point in every trend adds its date once per trend, which is
    // harmless because callers only read the minimum and maximum.
    std::vector<TimePoint> dates;
    for (const ProgressMetricTrend& trend : summary.metrics) {
        for (const ProgressTrendPoint& point : trend.points) {
            dates.push_back(point.date);
        }
    }
    return dates;
}

QString ProgressDashboardContent::makeSelectedRangeDescription(ProgressDashboardRange range,
    const std::vector<TimePoint>& visibleDates, TimePoint now, const Platform::LocalCalendar& calendar)
{
    std::optional<TimePoint> start = range.startDate(now, calendar);
    // With no start date (the `all` range), the oldest plotted review starts the span instead.
    if (!start && !visibleDates.empty()) {
        start = *std::min_element(visibleDates.begin(), visibleDates.end());
    }
    if (!start) {
        // With neither a start nor any points, the span is one calendar day back to `now`; if the
        // calendar cannot form that day, it collapses to `now` – `now`.
        start = calendar.addingDays(-1, now).value_or(now);
    }
    return QStringLiteral("统计区间  ") + ShortDate::text(*start, calendar) + QStringLiteral(" – ")
        + ShortDate::text(now, calendar);
}

QString ProgressDashboardContent::makeDataCoverageDescription(
    const std::vector<TimePoint>& visibleDates, std::int64_t reviewCount, const Platform::LocalCalendar& calendar)
{
    if (visibleDates.empty()) {
        return QStringLiteral("这个时间段还没有可比较的复盘");
    }
    // The early return above guarantees a non-empty list, so both iterators can be dereferenced.
    const auto [earliest, latest] = std::minmax_element(visibleDates.begin(), visibleDates.end());
    QString dates = ShortDate::text(*earliest, calendar);
    // When the calendar treats earliest and latest as the same date, only one date is written;
    // otherwise the latest is appended as the end.
    if (!calendar.isDate(*earliest, *latest)) {
        dates += QStringLiteral(" – ") + ShortDate::text(*latest, calendar);
    }
    return QStringLiteral("数据覆盖  ") + dates + QStringLiteral(" · ") + QString::number(reviewCount)
        + QStringLiteral(" 次复盘");
}

QString ProgressDashboardContent::directionIcon(ProgressDirection direction)
{
    // Fluctuating, and any value outside the listed cases, falls through to the symbol after the
    // switch, so the function always returns.
    switch (direction) {
    case ProgressDirection::collecting:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case ProgressDirection::improving:
        return QStringLiteral("arrow.up.right.circle.fill");
    case ProgressDirection::steady:
        return QStringLiteral("equal.circle.fill");
    case ProgressDirection::fluctuating:
        break;
    }
    return QStringLiteral("waveform.path.ecg");
}

} // namespace Corvale
