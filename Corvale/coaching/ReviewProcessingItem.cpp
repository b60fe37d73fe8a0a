/*
 * Maps a candidate signal level to a tile verdict, and updates one tile of a grid list in place by
 * id through withState, so the id and text carry over.
 */
#include "Corvale/coaching/ReviewProcessingItem.h"

#include <algorithm>

namespace Corvale {

ReviewProcessingItem::State ReviewProcessingItem::verdict(CandidateSelector::SignalLevel level)
{
    switch (level) {
    case CandidateSelector::SignalLevel::strong:
        return State::needsReview;
    case CandidateSelector::SignalLevel::uncertain:
        return State::uncertain;
    case CandidateSelector::SignalLevel::clear:
        return State::clear;
    }
    // Reached only for a value outside the three named levels, which then counts as clear.
    return State::clear;
}

bool ReviewProcessingItem::replaceState(QList<ReviewProcessingItem>& items, const Platform::Uuid& id, State newState)
{
    // find_if stops at the first match, so if ids repeat, only the earliest tile changes.
    const auto it
        = std::find_if(items.begin(), items.end(), [&](const ReviewProcessingItem& item) { return item.id == id; });
    if (it == items.end()) {
        return false;
    }
    *it = it->withState(newState);
    return true;
}

} // namespace Corvale
