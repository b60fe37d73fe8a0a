#include "Corvale/ui/library/ProgressSparkline.h"

#include "Corvale/ui/kit/Look.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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
// Curves stroked as one path. A day's worth of reviews puts a thousand
// curves into a couple of hundred pixels, and the rasteriser takes several
// times as long over them as one path as over the same curves in pieces.
constexpr int curvesPerStroke = 16;

QList<QPointF> sparklinePoints(const std::vector<double>& values)
{
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(values.size()));
    for (std::size_t index = 0; index < values.size(); ++index) {
        points.append(QPointF(static_cast<qreal>(index), values[index]));
    }
    return points;
}

// The value scale starts at zero, so a small change looks small.
std::pair<qreal, qreal> valueRange(const QList<QPointF>& points)
{
    qreal low = 0;
    qreal high = 0;
    for (const QPointF& point : points) {
        low = std::min(low, point.y());
        high = std::max(high, point.y());
    }
    if (!(high > low) || !std::isfinite(high - low)) {
        return { 0, 1 };
    }
    return { low, high };
}

// `points` placed in `area`, the room kept free at its edges.
QList<QPointF> placed(const QList<QPointF>& points, const QRectF& area)
{
    const auto [low, high] = valueRange(points);
    const QRectF inner = area.adjusted(sparklineEdgeRoom, sparklineEdgeRoom, -sparklineEdgeRoom, -sparklineEdgeRoom);
    const qreal last = std::max<qreal>(1, static_cast<qreal>(points.size() - 1));
    QList<QPointF> result;
    result.reserve(points.size());
    for (const QPointF& point : points) {
        const qreal x = points.size() == 1 ? inner.center().x() : inner.left() + point.x() / last * inner.width();
        result.append(QPointF(x, inner.bottom() - (point.y() - low) / (high - low) * inner.height()));
    }
    return result;
}

// The cubic from `at[index]` to the next point of a cardinal spline of
// tension 0.5 through all of `at`: it passes through every point, and the
// ends take their own point as the missing neighbour.
void addCurve(QPainterPath& path, const QList<QPointF>& at, qsizetype index)
{
    const QPointF& before = at[std::max<qsizetype>(index - 1, 0)];
    const QPointF& from = at[index];
    const QPointF& to = at[index + 1];
    const QPointF& after = at[std::min(index + 2, at.size() - 1)];
    path.cubicTo(from + (to - before) / 12, to - (after - from) / 12, to);
}

} // namespace

// The chart itself, drawn with the painter: the line, then the dots over it.
class ProgressSparkline::Plot final : public QWidget {
public:
    explicit Plot(QWidget* parent) : QWidget(parent) {}

    QList<QPointF> points;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (points.isEmpty()) {
            return;
        }
        const QList<QPointF> at = placed(points, QRectF(rect()));
        const QColor accent = Look::accent();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(accent, sparklineLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (qsizetype first = 0; first + 1 < at.size(); first += curvesPerStroke) {
            QPainterPath stroke(at[first]);
            for (qsizetype index = first; index + 1 < at.size() && index < first + curvesPerStroke; ++index) {
                addCurve(stroke, at, index);
            }
            painter.drawPath(stroke);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        const qreal radius = sparklineDotDiameter / 2;
        for (const QPointF& point : at) {
            painter.drawEllipse(point, radius, radius);
        }
    }
};

ProgressSparkline::ProgressSparkline(
    const QString& placeholder, const QString& xAxisTitle, const QString& yAxisTitle, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plot_ = new Plot(this);
    plot_->setObjectName(QStringLiteral("sparklineChart"));
    plot_->setAccessibleDescription(xAxisTitle + QStringLiteral(" / ") + yAxisTitle);
    plot_->setFixedHeight(chartHeight);
    // The chart takes what the row leaves; left to itself it would ask for
    // more than the smallest window has beside the row's fixed columns.
    plot_->setMinimumWidth(sparklineMinimumWidth);
    plot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(plot_);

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
    QList<QPointF> points = showsChart ? sparklinePoints(values) : QList<QPointF> {};
    // Only a change of the values is worth drawing the chart again.
    if (points != plot_->points) {
        plot_->points = std::move(points);
        plot_->update();
    }
    plot_->setVisible(showsChart);
    placeholder_->setVisible(!showsChart);
}

bool ProgressSparkline::showsChart() const
{
    return !plot_->isHidden();
}

QList<QPointF> ProgressSparkline::linePoints() const
{
    return plot_->points;
}

QList<QPointF> ProgressSparkline::dotPoints() const
{
    return plot_->points;
}

} // namespace Corvale
