#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractScrollArea;
class QWidget;

namespace Corvale {

// Whether a widget is on screen the way a scrolling list means it: shown,
// and intersecting the visible part of everything it sits in, every scroll
// area's viewport included. Qt itself keeps a widget that is scrolled out
// of a QScrollArea "visible", so this looks at the geometry: after the
// widget is shown, hidden, moved or resized, and after an enclosing scroll
// area scrolls or its viewport is resized. The check runs on a later turn
// of the event loop, once for any number of such events, so a layout
// settling in several steps is judged once. GUI thread only; made as a
// child of the widget it watches.
class ViewportPresence final : public QObject {
    Q_OBJECT

public:
    explicit ViewportPresence(QWidget& widget);

    bool isOnScreen() const noexcept { return onScreen_; }

    // Checks now rather than on the next turn.
    void check();

    // The geometry test itself.
    static bool intersectsEveryAncestor(const QWidget& widget);

Q_SIGNALS:
    void onScreenChanged(bool onScreen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void followScrollAreas();

    QWidget& widget_;
    QTimer pending_;
    bool onScreen_ = false;
    QList<QPointer<QAbstractScrollArea>> followed_;
};

} // namespace Corvale
