#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

#include <vector>

class QLabel;

namespace Corvale {

// A metric row's small trend chart: a smooth line through the values in
// series order (x = position, y = value) with a dot on each, in the accent
// colour, without axes or legend, 48 pixels high; or, when the row's content
// has no chart, its placeholder text instead. Made once per row and kept;
// new values replace the points.
class ProgressSparkline final : public QWidget {
    Q_OBJECT

public:
    // `xAxisTitle` and `yAxisTitle` name what the hidden axes measure; they
    // are the chart's accessible description.
    ProgressSparkline(
        const QString& placeholder, const QString& xAxisTitle, const QString& yAxisTitle, QWidget* parent = nullptr);
    ~ProgressSparkline() override;

    // The chart through `values` when `showsChart`, else `placeholder`
    // (and no points).
    void setContent(bool showsChart, const std::vector<double>& values, const QString& placeholder);

    bool showsChart() const;
    QLabel* placeholderLabel() const { return placeholder_; }
    // The points the line and the dots go through, in order.
    QList<QPointF> linePoints() const;
    QList<QPointF> dotPoints() const;

    static constexpr int chartHeight = 48;

private:
    class Plot;

    Plot* plot_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

} // namespace Corvale
