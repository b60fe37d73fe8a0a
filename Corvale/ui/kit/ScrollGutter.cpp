#include "Corvale/ui/kit/ScrollGutter.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace Corvale {

ScrollGutter::ScrollGutter(QScrollArea& area, int clearance)
    : QObject(&area)
    , area_(&area)
    , clearance_(clearance)
{
    // The viewport narrows or widens by the bar's width when the bar comes
    // or goes; the area's own size changes with the window.
    area.viewport()->installEventFilter(this);
    area.installEventFilter(this);
    update();
}

int ScrollGutter::contentRightMargin() const
{
    if (!area_) {
        return clearance_;
    }
    // Measured rather than asked: the bar's own visibility changes a moment
    // before the viewport's width does.
    const int barTaken = area_->contentsRect().width() - area_->viewport()->width();
    return std::max(clearance_, reservedWidth(*area_, clearance_) - barTaken);
}

int ScrollGutter::reservedWidth(const QScrollArea& area, int clearance)
{
    return area.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area.verticalScrollBar()) + clearance;
}

bool ScrollGutter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        update();
    }
    return QObject::eventFilter(watched, event);
}

void ScrollGutter::update()
{
    QWidget* content = area_ ? area_->widget() : nullptr;
    QLayout* layout = content ? content->layout() : nullptr;
    if (!layout) {
        return;
    }
    QMargins margins = layout->contentsMargins();
    const int right = contentRightMargin();
    if (margins.right() != right) {
        margins.setRight(right);
        layout->setContentsMargins(margins);
    }
}

} // namespace Corvale
