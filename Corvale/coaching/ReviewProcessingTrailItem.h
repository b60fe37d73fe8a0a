#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Platform/Uuid.h"

#include <QList>
#include <QString>

namespace Corvale {

// One entry of the processing page's short trail of recently examined
// excerpts. Its id is its own, not the id of the grid tile of the same
// excerpt, so one excerpt examined twice leaves two entries.
struct ReviewProcessingTrailItem {
    Platform::Uuid id;
    QString text;
    ReviewProcessingItem::State state = ReviewProcessingItem::State::evaluating;

    bool operator==(const ReviewProcessingTrailItem&) const = default;

    // How many entries the trail keeps.
    static constexpr qsizetype trailLength = 3;

    ReviewProcessingTrailItem withState(ReviewProcessingItem::State newState) const { return { id, text, newState }; }

    // Appends `item` and drops the oldest entries (from the front) beyond
    // `trailLength`.
    static void append(QList<ReviewProcessingTrailItem>& trail, ReviewProcessingTrailItem item);
    // Puts a copy with `newState` in place of the entry with `id`, keeping
    // the order of the trail. False, changing nothing, when the entry has
    // already left the trail.
    static bool replaceState(
        QList<ReviewProcessingTrailItem>& trail, const Platform::Uuid& id, ReviewProcessingItem::State newState);
};

} // namespace Corvale
