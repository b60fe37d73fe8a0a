/*
 * Draws a 16-pixel spinner: a faint full circle with a 100-degree arc over it that a timer turns
 * 30 degrees every 80 ms. showEvent starts the timer and hideEvent stops it, so a hidden indicator
 * schedules no repaints.
 */
#include "Corvale/ui/kit/ActivityIndicator.h"

#include "Corvale/ui/kit/Look.h"

#include <QPainter>
#include <QTimer>

namespace Corvale {

namespace {

constexpr int indicatorSide = 16;
constexpr int indicatorStepDegrees = 30;
constexpr int indicatorStepMilliseconds = 80;

} // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(indicatorSide, indicatorSide);
    setAccessibleName(QStringLiteral("progress"));
    timer_ = new QTimer(this);
    timer_->setInterval(indicatorStepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps at 360, so twelve steps, or 960 ms, make one full turn.
        angle_ = (angle_ + indicatorStepDegrees) % 360;
        update();
    });
}

QSize ActivityIndicator::sizeHint() const
{
    return QSize(indicatorSide, indicatorSide);
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 px so that the 2-px pen, which is centred on the outline, is not clipped at the
    // widget's edges.
    const QRectF bounds = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen track(Look::primary(0.15), 2);
    painter.setPen(track);
    painter.drawEllipse(bounds);
    QPen arc(Look::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(bounds, (90 - angle_) * 16, -100 * 16);
}

} // namespace Corvale
