#include "Corvale/ui/kit/SwipeGestureFilter.h"

#include <QChildEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QWidget>

namespace Corvale {

SwipeGestureFilter::SwipeGestureFilter(QWidget& widget, double minimumDistance, Ended onEnded)
    : QObject(&widget)
    , minimumDistance_(minimumDistance)
    , onEnded_(std::move(onEnded))
{
    watch(widget);
}

void SwipeGestureFilter::watch(QObject& object)
{
    if (!object.isWidgetType()) {
        return;
    }
    // Installing twice would not add a second filter, but removing first
    // keeps this filter the last one installed, so it sees events first.
    object.removeEventFilter(this);
    object.installEventFilter(this);
    for (QObject* child : object.children()) {
        watch(*child);
    }
}

bool SwipeGestureFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject* child = static_cast<QChildEvent*>(event)->child()) {
            watch(*child);
        }
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // An ignored press travels on to the parents with the same position,
        // so taking it again changes nothing.
        if (mouse->button() == Qt::LeftButton) {
            start_ = mouse->globalPosition();
            dragging_ = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (start_ && (mouse->buttons() & Qt::LeftButton)
            && QLineF(*start_, mouse->globalPosition()).length() >= minimumDistance_) {
            dragging_ = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the first of a release travelling on to the parents ends it.
        if (mouse->button() != Qt::LeftButton || !start_) {
            break;
        }
        const QPointF translation = mouse->globalPosition() - *start_;
        const bool ended = dragging_ || QLineF(QPointF(), translation).length() >= minimumDistance_;
        start_.reset();
        dragging_ = false;
        if (ended) {
            onEnded_(translation);
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Corvale
