#include "Corvale/ui/library/ProgressSparkline.h"

#include "Corvale/library-ui/MonotoneCubicInterpolation.h"
#include "Corvale/ui/kit/Look.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLabel>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace Corvale {

namespace {

constexpr qreal sparklineLineWidth = 2.5;
constexpr int sparklineMinimumWidth = 40;
// The dots' diameter: the side of a square of the design's 34-point symbol
// area.
constexpr qreal sparklineDotDiameter = 5.8;
// Room kept free at every edge, in pixels, so no dot or line is cut off.
constexpr qreal sparklineEdgeRoom = sparklineDotDiameter / 2 + sparklineLineWidth;
// Samples of the curve across the whole chart, and at most per pair of
// neighbouring points: enough for a smooth bend in a short series, while a
// long history, whose points lie a few pixels apart, is drawn through its
// points alone.
constexpr int sparklineCurveSamples = 240;
constexpr int sparklineMaximumSteps = 16;

QList<QPointF> sparklinePoints(const std::vector<double>& values)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(values.size()));
    for (std::size_t index = 0; index < values.size(); ++index) {
        points.append(QPointF(static_cast<qreal>(index), values[index]));
    }
    return points;
}

QList<QPointF> sparklineCurve(const QList<QPointF>& points)
{
    if (points.size() < 2) {
        return points;
    }
    const auto segments = static_cast<int>(points.size() - 1);
    const int steps = std::clamp(sparklineCurveSamples / segments, 1, sparklineMaximumSteps);
    return MonotoneCubicInterpolation::sampled(points, steps);
}

// [low, high] widened so that `room` pixels stay free at both ends of
// `pixels`.
std::pair<qreal, qreal> sparklineRangeWithRoom(qreal low, qreal high, qreal pixels, qreal room)
{
    const qreal usable = std::max<qreal>(1, pixels - 2 * room);
    const qreal margin = (high - low) * room / usable;
    return { low - margin, high + margin };
}

} // namespace

struct ProgressSparkline::Chart {
    QChartView* view = nullptr;
    QLineSeries* line = nullptr;
    QLineSeries* dots = nullptr;
    QValueAxis* xAxis = nullptr;
    QValueAxis* yAxis = nullptr;
};

ProgressSparkline::ProgressSparkline(
    const QString& placeholder, const QString& xAxisTitle, const QString& yAxisTitle, QWidget* parent)
    : QWidget(parent)
    , chart_(std::make_unique<Chart>())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins());
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);

    const QColor accent = Look::accent();
    // The curve bends between the points without swinging past them: a
    // spline's swing would draw rates no review measured.
    chart_->line = new QLineSeries(chart);
    QPen pen(accent, sparklineLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The view never scales the chart, so a cosmetic pen draws the same
    // line; the painter then flattens the many short pieces of a long
    // history before stroking them instead of offsetting every piece, which
    // took about a third of the page's refresh.
    pen.setCosmetic(true);
    chart_->line->setPen(pen);
    chart->addSeries(chart_->line);
    // The dots sit on the points alone, not on the curve's samples. A line
    // series without a line draws them as it paints: a scatter series would
    // make a graphics item of every dot.
    chart_->dots = new QLineSeries(chart);
    QPen dotsOnly(accent);
    dotsOnly.setStyle(Qt::NoPen);
    chart_->dots->setPen(dotsOnly);
    chart_->dots->setPointsVisible(true);
    // The chart draws a dot with the marker size as its radius.
    chart_->dots->setMarkerSize(sparklineDotDiameter / 2);
    chart->addSeries(chart_->dots);

    chart_->xAxis = new QValueAxis(chart);
    chart_->xAxis->setTitleText(xAxisTitle);
    chart_->yAxis = new QValueAxis(chart);
    chart_->yAxis->setTitleText(yAxisTitle);
    chart->addAxis(chart_->xAxis, Qt::AlignBottom);
    chart->addAxis(chart_->yAxis, Qt::AlignLeft);
    for (QLineSeries* series : { chart_->line, chart_->dots }) {
        series->attachAxis(chart_->xAxis);
        series->attachAxis(chart_->yAxis);
    }
    chart_->xAxis->setVisible(false);
    chart_->yAxis->setVisible(false);

    chart_->view = new QChartView(chart, this);
    chart_->view->setObjectName(QStringLiteral("sparklineChart"));
    chart_->view->setRenderHint(QPainter::Antialiasing);
    // The chart is small and drawn whole: repainting it in one piece spares
    // the view tracking the antialiased edges of a thousand items.
    chart_->view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    chart_->view->setOptimizationFlags(QGraphicsView::DontAdjustForAntialiasing | QGraphicsView::DontSavePainterState);
    chart_->view->setFrameShape(QFrame::NoFrame);
    chart_->view->setBackgroundBrush(Qt::NoBrush);
    chart_->view->setStyleSheet(QStringLiteral("background: transparent"));
    chart_->view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chart_->view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chart_->view->setFixedHeight(chartHeight);
    // The chart takes what the row leaves; left to itself it would ask for
    // more than the smallest window has beside the row's fixed columns.
    chart_->view->setMinimumWidth(sparklineMinimumWidth);
    layout->addWidget(chart_->view);

    placeholder_ = Look::textLabel(QString(), Look::font(Look::TextStyle::subheadline), Look::tertiary(), this);
    placeholder_->setObjectName(QStringLiteral("sparklinePlaceholder"));
    placeholder_->setMinimumHeight(chartHeight);
    placeholder_->setWordWrap(true);
    placeholder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(placeholder_);

    setContent(false, {}, placeholder);
}

ProgressSparkline::~ProgressSparkline() = default;

void ProgressSparkline::setContent(bool showsChart, const std::vector<double>& values, const QString& placeholder)
{
    placeholder_->setText(placeholder);
    std::vector<double> shown = showsChart ? values : std::vector<double> {};
    // Replacing the series makes the chart lay out and draw every point
    // again: only a change of the values is worth that.
    if (shown != values_) {
        values_ = std::move(shown);
        const QList<QPointF> points = sparklinePoints(values_);
        chart_->line->replace(sparklineCurve(points));
        chart_->dots->replace(points);
        fitAxes();
    }
    chart_->view->setVisible(showsChart);
    placeholder_->setVisible(!showsChart);
}

bool ProgressSparkline::showsChart() const
{
    return !chart_->view->isHidden();
}

QList<QPointF> ProgressSparkline::linePoints() const
{
    return sparklinePoints(values_);
}

QList<QPointF> ProgressSparkline::dotPoints() const
{
    return chart_->dots->pointsVisible() ? chart_->dots->points() : QList<QPointF> {};
}

QPointF ProgressSparkline::drawnAt(QPointF point) const
{
    QChart* chart = chart_->view->chart();
    const QPointF inScene = chart->mapToScene(chart->mapToPosition(point, chart_->line));
    const QPoint inView = chart_->view->mapFromScene(inScene);
    return QPointF(chart_->view->viewport()->mapTo(this, inView));
}

void ProgressSparkline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitAxes();
}

void ProgressSparkline::fitAxes()
{
    if (values_.empty()) {
        return;
    }
    // The value scale starts at zero, so a small change looks small.
    const auto [lowest, highest] = std::minmax_element(values_.begin(), values_.end());
    qreal low = std::min<qreal>(0, *lowest);
    qreal high = std::max<qreal>(0, *highest);
    if (!(high > low) || !std::isfinite(high - low)) {
        low = 0;
        high = 1;
    }
    const auto [yLow, yHigh] = sparklineRangeWithRoom(low, high, chartHeight, sparklineEdgeRoom);
    const auto [xLow, xHigh]
        = sparklineRangeWithRoom(0, static_cast<qreal>(values_.size() - 1), std::max(1, width()), sparklineEdgeRoom);
    chart_->xAxis->setRange(xLow, xHigh);
    chart_->yAxis->setRange(yLow, yHigh);
}

} // namespace Corvale
