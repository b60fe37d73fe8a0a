#include "Corvale/review-ui/ReviewIssueDismissal.h"

#include "Corvale/coordinator/AppCoordinator.h"

namespace Corvale {

ReviewIssueDismissal::Route ReviewIssueDismissal::route(
    const std::optional<Platform::Uuid>& archiveID, const std::optional<Platform::Uuid>& currentReviewArchiveID)
{
    if (!archiveID || archiveID == currentReviewArchiveID) {
        return Route::currentReview;
    }
    return Route::archivedReview;
}

QCoro::Task<> ReviewIssueDismissal::dismiss(
    AppCoordinator& coordinator, CoachingIssue issue, std::optional<Platform::Uuid> archiveID, IssueFeedback reason)
{
    if (route(archiveID, coordinator.currentReviewArchiveID()) == Route::currentReview) {
        return coordinator.dismissReviewIssue(std::move(issue), reason);
    }
    return coordinator.dismissArchivedIssue(std::move(issue), *archiveID, reason);
}

} // namespace Corvale
