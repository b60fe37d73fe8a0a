/*
 * Draws a waveform symbol that pulses in size and opacity while the widget is shown. A looping
 * group of two eased halves drives the pulse property from 0 to 1 and back. Each change repaints,
 * and scale and opacity are derived from the pulse linearly.
 */
#include "Corvale/ui/shell/ProcessingIndicatorView.h"

#include "Corvale/shell/WorkdayPage.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <cmath>

namespace Corvale {

ProcessingIndicatorView::ProcessingIndicatorView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(WorkdayPage::processingIndicatorLabel());
    animation_ = new QSequentialAnimationGroup(this);
    // Rising, then falling, so one loop lasts twice halfPeriodMilliseconds and ends where it
    // began.
    for (const auto& [from, to] : { std::pair(0.0, 1.0), std::pair(1.0, 0.0) }) {
        auto* half = new QPropertyAnimation(this, "pulse", animation_);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(halfPeriodMilliseconds);
        half->setEasingCurve(QEasingCurve::InOutQuad);
        animation_->addAnimation(half);
    }
    animation_->setLoopCount(-1);
}

int ProcessingIndicatorView::symbolSide() const
{
    return Look::symbolSize(font());
}

QSize ProcessingIndicatorView::sizeHint() const
{
    // Room for the large end of the pulse.
    const int side = static_cast<int>(std::ceil(symbolSide() * largeScale));
    return { side, side };
}

void ProcessingIndicatorView::setPulse(qreal pulse)
{
    pulse_ = pulse;
    update();
}

qreal ProcessingIndicatorView::symbolScale() const noexcept
{
    // A pulse of 0 gives smallScale and 1 gives largeScale; 0.5 lands exactly halfway.
    return smallScale + (largeScale - smallScale) * pulse_;
}

qreal ProcessingIndicatorView::symbolOpacity() const noexcept
{
    return smallOpacity + (largeOpacity - smallOpacity) * pulse_;
}

bool ProcessingIndicatorView::isPulsing() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void ProcessingIndicatorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Stopped and reset before starting, so each showing begins from the small end.
    animation_->stop();
    setPulse(0);
    animation_->start();
}

void ProcessingIndicatorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    animation_->stop();
}

void ProcessingIndicatorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The size hint depends on the font through symbolSide, so the layout must ask for it
        // again.
        updateGeometry();
    }
}

void ProcessingIndicatorView::paintEvent(QPaintEvent*)
{
    const int side = symbolSide();
    const QPixmap symbol
        = Icons::pixmap(QStringLiteral("waveform"), Look::accent(), side, devicePixelRatioF() * largeScale);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(symbolOpacity());
    painter.translate(QRectF(rect()).center());
    painter.scale(symbolScale(), symbolScale());
    painter.drawPixmap(QRectF(-side / 2.0, -side / 2.0, side, side), symbol, QRectF(symbol.rect()));
}

} // namespace Corvale
