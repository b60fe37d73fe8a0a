/*
 * Turns one metric trend into the row the dashboard draws. It takes the labels from
 * ProgressMetricPresentation, the latest value as text, the chart series when there are enough
 * points, and the change label.
 */
#include "Corvale/library-ui/ProgressMetricRowContent.h"

#include "Corvale/library-ui/ProgressMetricPresentation.h"
#include "Platform/text/NumberFormatting.h"

namespace Corvale {

namespace {

// One point draws no line, so a single-point trend shows the placeholder instead.
constexpr std::size_t minimumChartPoints = 2;

} // namespace

ProgressMetricRowContent ProgressMetricRowContent::make(const ProgressMetricTrend& trend)
{
    const ProgressMetricPresentation presentation = ProgressMetricPresentation::of(trend.metric);
    ProgressMetricRowContent row;
    row.metric = trend.metric;
    row.symbol = presentation.symbol;
    row.label = presentation.label;
    row.unit = presentation.unit;
    // Without points, latestValueText stays none.
    if (const std::optional<double> latest = trend.latestValue()) {
        row.latestValueText = valueText(*latest);
    }
    row.showsChart = trend.points.size() >= minimumChartPoints;
    if (row.showsChart) {
        row.chartValues.reserve(trend.points.size());
        for (const ProgressTrendPoint& point : trend.points) {
            row.chartValues.push_back(point.value);
        }
    }
    // Built even when improvementPercent is none; ProgressChangeLabel decides how that reads.
    row.change = ProgressChangeLabel::make(trend.improvementPercent);
    return row;
}

QString ProgressMetricRowContent::valueText(double value)
{
    return QString::fromStdU16String(Platform::text::formattedNumber(value, 1));
}

} // namespace Corvale
