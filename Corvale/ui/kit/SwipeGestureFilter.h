#pragma once

#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class QWidget;

namespace Corvale {

// A horizontal drag over a whole widget, its children included, seen
// alongside whatever the children do with the mouse: it watches their
// events without taking any, so buttons, menus and text selection work as
// before. A drag counts once the pointer has gone `minimumDistance` points
// from where the left button went down; when the button comes up,
// `onEnded` gets the translation of the whole drag. A press that never got
// that far ends nothing. Children added later are watched too.
class SwipeGestureFilter final : public QObject {
    Q_OBJECT

public:
    using Ended = std::function<void(QPointF translation)>;

    // Made as a child of `widget`.
    SwipeGestureFilter(QWidget& widget, double minimumDistance, Ended onEnded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject& object);

    double minimumDistance_;
    Ended onEnded_;
    std::optional<QPointF> start_;
    bool dragging_ = false;
};

} // namespace Corvale
