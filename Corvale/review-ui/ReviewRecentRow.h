#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/review-ui/ReviewProcessingColor.h"

#include <QString>

namespace Corvale {

// One occupied slot of the processing page's recent list: a spinner while
// the excerpt is judged, else a dot in its verdict's colour, then the
// verdict's words and the excerpt itself.
struct ReviewRecentRow {
    ReviewProcessingItem::State state = ReviewProcessingItem::State::evaluating;
    QString label {};
    ReviewProcessingColor color = ReviewProcessingColor::blue;
    // Shown as it is, on one line.
    QString text {};

    bool operator==(const ReviewRecentRow&) const = default;

    bool spins() const noexcept { return state == ReviewProcessingItem::State::evaluating; }
};

} // namespace Corvale
