#pragma once

#include "Corvale/backend/BackendSyncEvent.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/ReviewSyncMutation.h"

#include <optional>
#include <vector>

namespace Corvale {

// How a "highlight", "dismiss" or "focus" from the sync feed changes a local
// review, and when a change queued here wins over it.
class ReviewSyncFeedEdit {
public:
    ReviewSyncFeedEdit() = delete;

    // True when `queued` holds a change of the event's review and kind that
    // must not be overwritten: any "focus", or a change of the same issue
    // (two absent issue ids count as the same).
    static bool localChangeWins(const std::vector<ReviewSyncMutation>& queued, const BackendSyncEvent& event);

    // Applies the event to `review` and answers the type of the issue it
    // names (none for "focus"). A highlight or dismissal without an issue
    // id, without `selected` or naming no issue of the review, and any other
    // kind, fail with BackendClientError::invalidResponse, leaving the review
    // as it was.
    static std::optional<IssueType> change(ReviewArchive& review, const BackendSyncEvent& event);

    // True when the two copies of a review agree on everything the feed can
    // change: highlights, dismissals and the next focus.
    static bool sameEdits(const ReviewArchive& a, const ReviewArchive& b);
};

} // namespace Corvale
