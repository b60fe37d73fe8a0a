#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueFeedback.h"
#include "Platform/Uuid.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace Corvale {

class ReviewLibrary;

// Where a card's "不适合我" goes: the current review is dismissed through
// the library's current review (saved or not), any other saved review
// through that review.
class ReviewIssueDismissal {
public:
    ReviewIssueDismissal() = delete;

    enum class Route {
        currentReview,
        archivedReview,
    };

    // `archiveID`: the saved review the card belongs to, none for the
    // current review that is not saved yet.
    static Route route(
        const std::optional<Platform::Uuid>& archiveID, const std::optional<Platform::Uuid>& currentReviewArchiveID);

    // The library's operation along the route, as it stands now.
    static QCoro::Task<> dismiss(
        ReviewLibrary& library, CoachingIssue issue, std::optional<Platform::Uuid> archiveID, IssueFeedback reason);
};

} // namespace Corvale
