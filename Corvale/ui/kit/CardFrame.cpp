/*
 * Paints its whole rect as a rounded rectangle in the named colour at its opacity. The colour is
 * resolved through Look at each paint.
 */
#include "Corvale/ui/kit/CardFrame.h"

#include "Corvale/ui/kit/Look.h"

#include <QPainter>

namespace Corvale {

CardFrame::CardFrame(QWidget* parent)
    : QWidget(parent)
{
}

CardFrame::CardFrame(NamedColor fill, qreal fillOpacity, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , fill_(fill)
    , fillOpacity_(fillOpacity)
    , cornerRadius_(cornerRadius)
{
}

QColor CardFrame::fill() const
{
    return Look::color(fill_, fillOpacity_);
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Look::paintRoundedRect(painter, QRectF(rect()), cornerRadius_, fill());
}

} // namespace Corvale
