#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/review-ui/ReviewProcessingColor.h"

#include <QString>

namespace Corvale {

// One entry of the tile field's legend: a swatch of the verdict's colour
// and its words with the number of tiles that carry it ("建议练习 3").
struct ReviewLegendItem {
    ReviewProcessingItem::State state = ReviewProcessingItem::State::needsReview;
    ReviewProcessingColor color = ReviewProcessingColor::red;
    QString text {};

    bool operator==(const ReviewLegendItem&) const = default;
};

} // namespace Corvale
