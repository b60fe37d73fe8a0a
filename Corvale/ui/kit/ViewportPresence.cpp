/*
 * Tracks whether a widget is really on screen. Events on the widget and on enclosing scroll-area
 * viewports, along with scroll-bar moves, all call schedule, which starts one zero-interval
 * single-shot timer. Its timeout runs check, which tests the geometry up the parent chain and
 * emits only when the answer changes. followScrollAreas attaches to each scroll-area ancestor
 * once, and runs again when the widget is shown or reparented.
 */
#include "Corvale/ui/kit/ViewportPresence.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace Corvale {

ViewportPresence::ViewportPresence(QWidget& widget)
    : QObject(&widget)
    , widget_(widget)
{
    pending_.setSingleShot(true);
    // A zero interval fires on a later turn of the event loop, after the events already queued,
    // such as the steps of a layout.
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &ViewportPresence::check);
    widget_.installEventFilter(this);
    followScrollAreas();
    schedule();
}

void ViewportPresence::check()
{
    // Stopped so that a direct call is not repeated by a timeout that is already pending.
    pending_.stop();
    const bool onScreen = intersectsEveryAncestor(widget_);
    // onScreen_ starts false, so a widget that is off screen at its first check emits nothing.
    if (onScreen == onScreen_) {
        return;
    }
    onScreen_ = onScreen;
    Q_EMIT onScreenChanged(onScreen);
}

bool ViewportPresence::intersectsEveryAncestor(const QWidget& widget)
{
    if (!widget.isVisible()) {
        return false;
    }
    QRect visible = widget.rect();
    const QWidget* child = &widget;
    while (!child->isWindow() && child->parentWidget() != nullptr) {
        const QWidget* parent = child->parentWidget();
        // Moves the rectangle into the parent's coordinates and clips it to the parent. For
        // example, a 100x20 row at y = 300 in a viewport 200 high comes out empty.
        visible = visible.translated(child->pos()).intersected(parent->rect());
        if (visible.isEmpty()) {
            return false;
        }
        child = parent;
    }
    return !visible.isEmpty();
}

bool ViewportPresence::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // Only the widget's own show or reparent can change its ancestors; the same events from a
        // viewport only reschedule.
        if (watched == &widget_) {
            followScrollAreas();
        }
        schedule();
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ViewportPresence::schedule()
{
    if (!pending_.isActive()) {
        pending_.start();
    }
}

void ViewportPresence::followScrollAreas()
{
    for (QWidget* ancestor = widget_.parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        // An area that is already followed is skipped, so the same scroll area never gets a second
        // connection or filter.
        if (area == nullptr || followed_.contains(area)) {
            continue;
        }
        followed_ << area;
        for (QScrollBar* bar : { area->verticalScrollBar(), area->horizontalScrollBar() }) {
            connect(bar, &QScrollBar::valueChanged, this, &ViewportPresence::schedule);
        }
        area->viewport()->installEventFilter(this);
    }
}

} // namespace Corvale
