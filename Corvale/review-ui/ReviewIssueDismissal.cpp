/*
 * Picks which of the library's two dismissal operations a card uses and starts it. The route is
 * decided from the archive ids alone.
 */
#include "Corvale/review-ui/ReviewIssueDismissal.h"

#include "Corvale/coordinator/ReviewLibrary.h"

namespace Corvale {

ReviewIssueDismissal::Route ReviewIssueDismissal::route(
    const std::optional<Platform::Uuid>& archiveID, const std::optional<Platform::Uuid>& currentReviewArchiveID)
{
    // A card with no archive id, or one whose archive is the current review's, takes the
    // current-review route. So the dereference of archiveID below happens only when it holds a
    // value.
    if (!archiveID || archiveID == currentReviewArchiveID) {
        return Route::currentReview;
    }
    return Route::archivedReview;
}

QCoro::Task<> ReviewIssueDismissal::dismiss(
    ReviewLibrary& library, CoachingIssue issue, std::optional<Platform::Uuid> archiveID, IssueFeedback reason)
{
    if (route(archiveID, library.currentReviewArchiveID()) == Route::currentReview) {
        return library.dismissReviewIssue(std::move(issue), reason);
    }
    return library.dismissArchivedIssue(std::move(issue), *archiveID, reason);
}

} // namespace Corvale
