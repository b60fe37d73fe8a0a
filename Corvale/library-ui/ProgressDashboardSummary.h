#pragma once

#include "Corvale/library-ui/ProgressDirection.h"
#include "Corvale/library-ui/ProgressMetricTrend.h"
#include "Corvale/library-ui/ProgressRecommendation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// The progress dashboard's analysis of one range: a plain value that owns
// its lists.
struct ProgressDashboardSummary {
    // Reviews in the range with a comparable snapshot.
    std::int64_t reviewCount = 0;
    ProgressDirection direction = ProgressDirection::collecting;
    // One trend per tracked rate, in ProgressMetricKind order, always four.
    std::vector<ProgressMetricTrend> metrics {};
    std::optional<ProgressRecommendation> recommendation {};

    bool operator==(const ProgressDashboardSummary&) const = default;
};

} // namespace Corvale
