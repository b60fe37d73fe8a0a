/*
 * Keeps the processing page's trail at most trailLength entries long, and updates an entry's state
 * by id without moving it.
 */
#include "Corvale/coaching/ReviewProcessingTrailItem.h"

#include <algorithm>

namespace Corvale {

void ReviewProcessingTrailItem::append(QList<ReviewProcessingTrailItem>& trail, ReviewProcessingTrailItem item)
{
    trail.append(std::move(item));
    // With a trail of 3, appending makes 4 and remove(0, 1) drops the oldest. A list passed in
    // that is already longer is cut to its last three in one step.
    if (trail.size() > trailLength) {
        trail.remove(0, trail.size() - trailLength);
    }
}

bool ReviewProcessingTrailItem::replaceState(
    QList<ReviewProcessingTrailItem>& trail, const Platform::Uuid& id, ReviewProcessingItem::State newState)
{
    const auto it = std::find_if(
        trail.begin(), trail.end(), [&](const ReviewProcessingTrailItem& item) { return item.id == id; });
    if (it == trail.end()) {
        return false;
    }
    *it = it->withState(newState);
    return true;
}

} // namespace Corvale
