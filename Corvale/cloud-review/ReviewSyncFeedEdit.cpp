/*
 * Applies events from the sync feed to a local review archive and settles conflicts with locally
 * queued changes. change() checks the event kind, the issue id, the selected flag and that the
 * issue exists before it writes anything, so a malformed event throws and leaves the review as it
 * was. localChangeWins() lets a caller skip a feed event that a queued local change supersedes.
 * sameEdits() compares the three parts of two review copies that the feed can edit.
 */
#include "Corvale/cloud-review/ReviewSyncFeedEdit.h"

#include "Corvale/backend/BackendClientError.h"

#include <algorithm>
#include <set>

namespace Corvale {

namespace {

// Every malformed event ends here, as an invalid-response backend error.
[[noreturn]] void failFeedEdit()
{
    throw BackendClientError(BackendClientError::Kind::invalidResponse);
}

// The set arrives as a copy of the archive's set, is edited, then is written back whole through
// the given setter; inserting an id already present or erasing an absent one leaves it as it was.
void toggleFeedEditID(std::set<Platform::Uuid> ids, const Platform::Uuid& id, bool selected, ReviewArchive& review,
    void (ReviewArchive::*store)(std::set<Platform::Uuid>))
{
    if (selected) {
        ids.insert(id);
    } else {
        ids.erase(id);
    }
    (review.*store)(std::move(ids));
}

} // namespace

bool ReviewSyncFeedEdit::localChangeWins(const std::vector<ReviewSyncMutation>& queued, const BackendSyncEvent& event)
{
    return std::any_of(queued.begin(), queued.end(), [&](const ReviewSyncMutation& mutation) {
        // For example, a queued "focus" of review R beats any feed "focus" of R whatever the
        // issue, while a queued highlight of issue A does not block a feed highlight of issue B.
        return mutation.reviewID == event.reviewID && mutation.kind == event.kind
            && (event.kind == QStringLiteral("focus") || mutation.issueID == event.issueID);
    });
}

std::optional<IssueType> ReviewSyncFeedEdit::change(ReviewArchive& review, const BackendSyncEvent& event)
{
    if (event.kind == QStringLiteral("focus")) {
        review.setNextFocusType(event.focusType);
        return std::nullopt;
    }
    const bool highlight = event.kind == QStringLiteral("highlight");
    if (!highlight && event.kind != QStringLiteral("dismiss")) {
        failFeedEdit();
    }
    // Both checks come before the review is touched, so a rejected event changes nothing.
    if (!event.issueID || !event.selected) {
        failFeedEdit();
    }
    const auto& issues = review.issues();
    const auto issue = std::find_if(
        issues.begin(), issues.end(), [&](const CoachingIssue& candidate) { return candidate.id == *event.issueID; });
    if (issue == issues.end()) {
        failFeedEdit();
    }
    const IssueType type = issue->type;
    if (highlight) {
        toggleFeedEditID(review.highlightedIssueIDs(), *event.issueID, *event.selected, review,
            &ReviewArchive::setHighlightedIssueIDs);
    } else {
        toggleFeedEditID(
            review.dismissedIssueIDs(), *event.issueID, *event.selected, review, &ReviewArchive::setDismissedIssueIDs);
    }
    return type;
}

bool ReviewSyncFeedEdit::sameEdits(const ReviewArchive& a, const ReviewArchive& b)
{
    return a.highlightedIssueIDs() == b.highlightedIssueIDs() && a.dismissedIssueIDs() == b.dismissedIssueIDs()
        && a.nextFocusType() == b.nextFocusType();
}

} // namespace Corvale
