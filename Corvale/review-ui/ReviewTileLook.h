#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/review-ui/ReviewProcessingColor.h"

namespace Corvale {

// How one tile of the processing page's field is drawn: a small rounded
// square in its state's colour, faint while the excerpt waits; the excerpt
// being judged is outlined in blue and stands out enlarged, unless the user
// asked for reduced motion.
struct ReviewTileLook {
    ReviewProcessingColor color = ReviewProcessingColor::secondary;
    // Of the fill colour, 0 to 1.
    double fillOpacity = 0;
    bool outlined = false;
    // About the tile's centre.
    double scale = 1;

    bool operator==(const ReviewTileLook&) const = default;

    static ReviewTileLook of(ReviewProcessingItem::State state, bool reduceMotion) noexcept;
};

} // namespace Corvale
