#pragma once

#include "Corvale/library-ui/ProgressTrendPoint.h"
#include "Corvale/model/ProgressMetricKind.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// The series of one tracked rate over the counted reviews, oldest first.
struct ProgressMetricTrend {
    ProgressMetricKind metric = ProgressMetricKind::fillerRate;
    std::vector<ProgressTrendPoint> points {};
    // How far the rate fell from the series' first half to its second, in
    // percent of the first half (positive: it fell, which is better); none
    // while the series is too short or its first half too small.
    std::optional<std::int64_t> improvementPercent {};

    // A percent at least this large counts as an improvement, one at least
    // this large below zero as a worsening.
    static constexpr std::int64_t significantChangePercent = 10;

    bool operator==(const ProgressMetricTrend&) const = default;

    ProgressMetricKind id() const { return metric; }
    // The newest point's value; none without points.
    std::optional<double> latestValue() const;
};

} // namespace Corvale
