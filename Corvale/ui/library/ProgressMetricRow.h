#pragma once

#include "Corvale/library-ui/ProgressMetricRowContent.h"

#include <QWidget>

class QLabel;

namespace Corvale {

class ProgressSparkline;

// One metric row of the progress dashboard: the rate's symbol and name, its
// latest value and unit (or "no data"), the trend chart and the change.
// Made once per rate and kept; setContent shows new values. Its labels are
// named "metricLabel", "latestValue", "unit", "missingValue" and
// "changeText"; the change's arrow is "changeSymbol".
class ProgressMetricRow final : public QWidget {
    Q_OBJECT

public:
    explicit ProgressMetricRow(QWidget* parent = nullptr);

    void setContent(const ProgressMetricRowContent& content);
    const ProgressMetricRowContent& content() const { return content_; }
    ProgressSparkline* sparkline() const { return sparkline_; }

    static constexpr int labelWidth = 118;
    static constexpr int valueWidth = 112;
    static constexpr int changeWidth = 118;
    static constexpr int minimumRowHeight = 78;

private:
    ProgressMetricRowContent content_;
    QLabel* symbol_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* unit_ = nullptr;
    QLabel* missingValue_ = nullptr;
    ProgressSparkline* sparkline_ = nullptr;
    QLabel* changeSymbol_ = nullptr;
    QLabel* changeText_ = nullptr;
};

} // namespace Corvale
