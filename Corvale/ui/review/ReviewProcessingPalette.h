#pragma once

#include "Corvale/review-ui/ReviewProcessingColor.h"

#include <QColor>

namespace Corvale {

// The shades of the processing page's verdict colours.
class ReviewProcessingPalette {
public:
    ReviewProcessingPalette() = delete;

    // `color` at `opacity` (0 to 1) of its own alpha.
    static QColor color(ReviewProcessingColor color, qreal opacity = 1.0);
};

} // namespace Corvale
