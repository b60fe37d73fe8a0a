#pragma once

#include "Corvale/library-ui/ProgressDashboardRange.h"
#include "Corvale/library-ui/ProgressDashboardSummary.h"
#include "Corvale/library-ui/ProgressDirection.h"
#include "Corvale/library-ui/ProgressMetricRowContent.h"
#include "Corvale/library-ui/ProgressNextStepContent.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/LocalCalendar.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// Everything the progress dashboard page shows for one range, top to
// bottom, derived from the analysis of the saved reviews. Dates are named in
// ICU's default locale and the calendar's zone.
struct ProgressDashboardContent {
    using TimePoint = std::chrono::system_clock::time_point;

    QString title = QStringLiteral("进步");
    // The range picker's title, which the page hides.
    QString rangePickerTitle = QStringLiteral("时间范围");
    ProgressDashboardRange range = ProgressDashboardRange::thirtyDays;
    QString periodSymbol = QStringLiteral("calendar");
    QString selectedRangeDescription {};
    QString dataCoverageDescription {};
    QString directionSymbol {};
    QString directionTitle {};
    QString directionDetail {};
    // "基于 N 次复盘".
    QString reviewCountText {};
    QString metricsTitle = QStringLiteral("指标变化");
    QString metricsNote = QStringLiteral("走势按复盘顺序排列");
    // One row per tracked rate, in ProgressMetricKind order.
    std::vector<ProgressMetricRowContent> rows {};
    ProgressNextStepContent nextStep {};
    QString footnote = QStringLiteral("趋势根据本机保存的标准化指标计算，不会额外调用 AI。");

    bool operator==(const ProgressDashboardContent&) const = default;

    // The page for `archives` (the whole review history) under `range`, with
    // `now` read once by the caller.
    static ProgressDashboardContent make(const std::vector<ReviewArchive>& archives, ProgressDashboardRange range,
        std::optional<IssueType> nextFocusType, TimePoint now, const Platform::LocalCalendar& calendar);
    static ProgressDashboardContent make(const ProgressDashboardSummary& summary, ProgressDashboardRange range,
        std::optional<IssueType> nextFocusType, TimePoint now, const Platform::LocalCalendar& calendar);

    // The dates of all points of all trends, trend after trend.
    static std::vector<TimePoint> visibleDates(const ProgressDashboardSummary& summary);

    // "统计区间  <start> – <now>": the range's start, else the earliest
    // visible date, else one calendar day before `now`.
    static QString makeSelectedRangeDescription(ProgressDashboardRange range,
        const std::vector<TimePoint>& visibleDates, TimePoint now, const Platform::LocalCalendar& calendar);

    // "这个时间段还没有可比较的复盘" without dates, else "数据覆盖  <dates> ·
    // <count> 次复盘", naming one day once.
    static QString makeDataCoverageDescription(
        const std::vector<TimePoint>& visibleDates, std::int64_t reviewCount, const Platform::LocalCalendar& calendar);

    static QString directionIcon(ProgressDirection direction);
};

} // namespace Corvale
