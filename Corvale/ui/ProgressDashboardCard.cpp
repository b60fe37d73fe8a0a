/*
 * Paints the widget's whole rectangle as an antialiased rounded shape filled with one colour, and
 * lets the widget grow across the available width while keeping its preferred height.
 */
#include "Corvale/ui/ProgressDashboardCard.h"

#include <QPainter>
#include <QPainterPath>

namespace Corvale {

ProgressDashboardCard::ProgressDashboardCard(const QColor& fill, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), fill_(fill), cornerRadius_(cornerRadius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ProgressDashboardCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(path, fill_);
}

} // namespace Corvale
