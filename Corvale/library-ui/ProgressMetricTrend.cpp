/*
 * Reads the newest value from the end of the series, which is stored oldest first.
 */
#include "Corvale/library-ui/ProgressMetricTrend.h"

namespace Corvale {

std::optional<double> ProgressMetricTrend::latestValue() const
{
    if (points.empty()) {
        return std::nullopt;
    }
    return points.back().value;
}

} // namespace Corvale
