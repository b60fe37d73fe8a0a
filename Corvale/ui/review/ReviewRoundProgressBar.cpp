/*
 * Keeps one fraction, clamped to 0..1, and paints a pill-shaped track with an accent fill across
 * that share of its width.
 */
#include "Corvale/ui/review/ReviewRoundProgressBar.h"

#include "Corvale/ui/kit/Look.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Corvale {

namespace {

constexpr int roundBarHeight = 6;

} // namespace

ReviewRoundProgressBar::ReviewRoundProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(roundBarHeight);
    setMaximumWidth(maximumBarWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ReviewRoundProgressBar::sizeHint() const
{
    return QSize(maximumBarWidth, roundBarHeight);
}

void ReviewRoundProgressBar::setProgress(double value, double total)
{
    // For example, 3 of 4 gives 0.75 and 5 of 4 clamps to 1. A total of zero, a negative or NaN
    // total, or a non-finite value gives 0.
    const double fraction = total > 0 && std::isfinite(value) ? std::clamp(value / total, 0.0, 1.0) : 0.0;
    // Repeated calls with the same share do not repaint.
    if (fraction == fraction_) {
        return;
    }
    fraction_ = fraction;
    update();
}

void ReviewRoundProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    Look::paintRoundedRect(painter, track, radius, Look::primary(0.1));
    if (fraction_ > 0) {
        QRectF filled = track;
        // The fill is never narrower than it is high, so a small share still draws a full round
        // cap. At a width of 420, a share of 0.01 gives 4.2, which is widened to 6.
        filled.setWidth(std::max(track.height(), track.width() * fraction_));
        Look::paintRoundedRect(painter, filled, radius, Look::accent());
    }
}

} // namespace Corvale
