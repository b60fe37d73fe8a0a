#pragma once

#include "Corvale/library-ui/ProgressChangeLabel.h"
#include "Corvale/library-ui/ProgressMetricTrend.h"
#include "Corvale/model/ProgressMetricKind.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// What one metric row of the dashboard shows, left to right: the rate's
// symbol and name, its latest value with its unit (or that there is none),
// the trend chart (or its placeholder) and the change.
struct ProgressMetricRowContent {
    ProgressMetricKind metric = ProgressMetricKind::fillerRate;
    QString symbol {};
    QString label {};
    // The latest value with exactly one fraction digit in ICU's default
    // locale; none without points, and then missingValueText stands alone.
    std::optional<QString> latestValueText {};
    QString unit {};
    QString missingValueText = QStringLiteral("暂无数据");
    // Shown with at least 2 points: one entry per point, in series order.
    bool showsChart = false;
    std::vector<double> chartValues {};
    QString chartPlaceholder = QStringLiteral("再完成一次复盘后显示走势");
    // What the chart's axes measure, for assistive technology.
    QString chartXAxisTitle = QStringLiteral("复盘顺序");
    QString chartYAxisTitle = QStringLiteral("频率");
    ProgressChangeLabel change {};

    bool operator==(const ProgressMetricRowContent&) const = default;

    static ProgressMetricRowContent make(const ProgressMetricTrend& trend);

    // `value` with exactly one fraction digit in ICU's default locale ("3.0"
    // in zh_CN, "3,0" in de_DE).
    static QString valueText(double value);
};

} // namespace Corvale
