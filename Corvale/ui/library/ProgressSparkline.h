#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

namespace Corvale {

// A metric row's small trend chart: a smooth line through the values in
// series order (x = position, y = value) that never swings past them, with a
// dot on each, in the accent colour, without axes or legend, 48 pixels high;
// or, when the row's content has no chart, its placeholder text instead.
// Made once per row and kept; new values replace the points of its series.
class ProgressSparkline final : public QWidget {
    Q_OBJECT

public:
    // `xAxisTitle` and `yAxisTitle` name what the hidden axes measure.
    ProgressSparkline(
        const QString& placeholder, const QString& xAxisTitle, const QString& yAxisTitle, QWidget* parent = nullptr);
    ~ProgressSparkline() override;

    // The chart through `values` when `showsChart`, else `placeholder`
    // (and no points).
    void setContent(bool showsChart, const std::vector<double>& values, const QString& placeholder);

    bool showsChart() const;
    QLabel* placeholderLabel() const { return placeholder_; }
    // The points the line passes through and the dots sit on, in order.
    QList<QPointF> linePoints() const;
    QList<QPointF> dotPoints() const;
    // Where the chart draws `point` (x = position in the series), in this
    // widget's pixels.
    QPointF drawnAt(QPointF point) const;

    static constexpr int chartHeight = 48;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Chart;

    // Fits the axes to the points with room for the dots and the line's
    // width at the edges.
    void fitAxes();

    std::unique_ptr<Chart> chart_;
    QLabel* placeholder_ = nullptr;
    std::vector<double> values_;
};

} // namespace Corvale
