#pragma once

#include <QColor>
#include <QtGlobal>

namespace Corvale {

// The in-between values of the painted transitions, for a progress from 0
// to 1.
class TransitionBlend {
public:
    TransitionBlend() = delete;

    // A critically damped spring compressed into the transition's duration:
    // no overshoot, fast at first, easing into its end.
    static qreal spring(qreal progress);
    static qreal mix(qreal from, qreal to, qreal progress);
    // Each channel, alpha included, mixed on its own.
    static QColor mix(const QColor& from, const QColor& to, qreal progress);
};

} // namespace Corvale
