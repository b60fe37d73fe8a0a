/*
 * Paints the card's background: an antialiased rounded rectangle over the whole widget, with
 * radius cornerRadius, filled with the primary colour at 0.045 opacity.
 */
#include "Corvale/ui/CardFrame.h"

#include "Corvale/ui/Look.h"

#include <QPainter>
#include <QPainterPath>

namespace Corvale {

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The quaternary fill at half opacity.
    painter.fillPath(path, Look::primary(0.045));
}

} // namespace Corvale
