#pragma once

#include "Corvale/library-ui/ProgressDashboardRange.h"
#include "Corvale/library-ui/ProgressDashboardSummary.h"
#include "Corvale/library-ui/ProgressDirection.h"
#include "Corvale/library-ui/ProgressMetricTrend.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/LocalCalendar.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// The progress dashboard's analysis: pure functions of the saved reviews, a
// range, the moment taken as now and a calendar. Reads no clock, keeps
// nothing between calls and never fails; safe on any thread.
class ProgressDashboardAnalyzer {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ProgressDashboardAnalyzer() = delete;

    // The reviews of `archives` in the range whose snapshot is comparable
    // count, ordered by review time (equal times keep their given order);
    // their trends, the overall direction and the suggested next focus.
    static ProgressDashboardSummary summarize(const std::vector<ReviewArchive>& archives, ProgressDashboardRange range,
        TimePoint now, const Platform::LocalCalendar& calendar = Platform::LocalCalendar::current());

    // The percent change of a series from its first half (the first n/2
    // values, rounded down) to the rest: (first mean - second mean) / first
    // mean x 100, halves rounded away from zero. None with fewer than 4
    // values, a first-half mean below 0.1 or a result that is not a number;
    // a result beyond the 64-bit range is held at its edge.
    static std::optional<std::int64_t> improvementPercent(const std::vector<double>& values);

    // Collecting below 4 counted reviews; then improving with at least 2
    // rates improved (percent >= 10) and at most 1 worsened (percent <= -10),
    // fluctuating with none improved and at least 2 worsened, else steady.
    static ProgressDirection direction(std::int64_t reviewCount, const std::vector<ProgressMetricTrend>& trends);
};

} // namespace Corvale
