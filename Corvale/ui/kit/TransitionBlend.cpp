/*
 * Provides easing and interpolation for painted transitions. spring follows a critically damped
 * step response, scaled so that progress 1 ends exactly at 1. mix interpolates numbers, or each
 * colour channel, linearly.
 */
#include "Corvale/ui/kit/TransitionBlend.h"

#include <cmath>
#include <numbers>

namespace Corvale {

qreal TransitionBlend::spring(qreal progress)
{
    const auto position = [](qreal p) {
        const qreal x = 2 * std::numbers::pi * p;
        return 1 - (1 + x) * std::exp(-x);
    };
    // position(0) is 0 and position(1) is about 0.986; dividing by it makes progress 1 give
    // exactly 1.
    return position(progress) / position(1);
}

qreal TransitionBlend::mix(qreal from, qreal to, qreal progress)
{
    return from + (to - from) * progress;
}

QColor TransitionBlend::mix(const QColor& from, const QColor& to, qreal progress)
{
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF(), progress)),
        static_cast<float>(mix(from.greenF(), to.greenF(), progress)),
        static_cast<float>(mix(from.blueF(), to.blueF(), progress)),
        static_cast<float>(mix(from.alphaF(), to.alphaF(), progress)));
}

} // namespace Corvale
