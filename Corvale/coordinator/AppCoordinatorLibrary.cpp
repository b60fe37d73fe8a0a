#include "Corvale/coordinator/AppCoordinator.h"

namespace Corvale {

void AppCoordinator::refreshVisibleReview()
{
    std::vector<CoachingIssue> visible;
    for (const CoachingIssue& issue : rankedReviewCandidates_) {
        if (static_cast<int>(visible.size()) >= reviewCardLimit_) {
            break;
        }
        if (!dismissedReviewIssueIDs_.contains(issue.id)) {
            visible.push_back(issue);
        }
    }
    setDailyReview(std::move(visible));
}

} // namespace Corvale
