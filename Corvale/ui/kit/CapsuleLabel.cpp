/*
 * Paints plain text centred on a pill whose corner radius is half its height. The size it asks for
 * is the text's advance and line height plus padding on each side, and its fixed policy keeps
 * layouts from stretching or squeezing it.
 */
#include "Corvale/ui/kit/CapsuleLabel.h"

#include "Corvale/ui/kit/Look.h"

#include <QEvent>
#include <QPainter>

namespace Corvale {

CapsuleLabel::CapsuleLabel(int horizontalPadding, int verticalPadding, QWidget* parent)
    : QWidget(parent)
    , horizontalPadding_(horizontalPadding)
    , verticalPadding_(verticalPadding)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setContent(const QString& text, const QColor& textColor, const QColor& fill)
{
    // Only new text can change the width, so a colour-only update repaints without asking the
    // layout for new geometry.
    const bool resized = text != text_;
    text_ = text;
    textColor_ = textColor;
    fill_ = fill;
    setAccessibleName(text);
    if (resized) {
        updateGeometry();
    }
    update();
}

QSize CapsuleLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(text_) + 2 * horizontalPadding_, metrics.height() + 2 * verticalPadding_);
}

void CapsuleLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(rect());
    Look::paintRoundedRect(painter, bounds, bounds.height() / 2, fill_);
    painter.setPen(textColor_);
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding_, verticalPadding_, -horizontalPadding_, -verticalPadding_),
        Qt::AlignCenter | Qt::TextSingleLine, text_);
}

void CapsuleLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the measured text, so the size hint is sent again.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

} // namespace Corvale
