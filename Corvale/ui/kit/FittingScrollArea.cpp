#include "Corvale/ui/kit/FittingScrollArea.h"

#include <QEvent>

namespace Corvale {

FittingScrollArea::FittingScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize FittingScrollArea::sizeHint() const
{
    const QSize base = QScrollArea::sizeHint();
    const QWidget* content = widget();
    if (!content) {
        return base;
    }
    const int forWidth = content->heightForWidth(viewport()->width());
    const int contentHeight = forWidth > 0 ? forWidth : content->sizeHint().height();
    return { base.width(), contentHeight + 2 * frameWidth() };
}

bool FittingScrollArea::event(QEvent* event)
{
    // The content's layout changed (a line came or went): the height asked
    // for changes with it.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    return QScrollArea::event(event);
}

} // namespace Corvale
