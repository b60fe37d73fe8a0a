/*
 * Maps each verdict colour to its shade from the shared look, then scales that shade's own alpha
 * by the requested opacity.
 */
#include "Corvale/ui/review/ReviewProcessingPalette.h"

#include "Corvale/ui/kit/Look.h"

namespace Corvale {

QColor ReviewProcessingPalette::color(ReviewProcessingColor color, qreal opacity)
{
    QColor shade;
    switch (color) {
    case ReviewProcessingColor::secondary:
        shade = Look::secondaryText();
        break;
    case ReviewProcessingColor::blue:
        shade = Look::blue();
        break;
    case ReviewProcessingColor::red:
        shade = Look::red();
        break;
    case ReviewProcessingColor::yellow:
        shade = Look::yellow();
        break;
    case ReviewProcessingColor::green:
        shade = Look::green();
        break;
    }
    // The opacity is clamped to 0..1 and multiplies the alpha the shade already has. A shade at
    // alpha 0.8 asked for at 0.5 ends at 0.4, never above its own alpha.
    shade.setAlphaF(static_cast<float>(shade.alphaF() * qBound(0.0, opacity, 1.0)));
    return shade;
}

} // namespace Corvale
