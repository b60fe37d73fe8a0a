/*
 * Combines a sync run's working copy of the local sync state with the stored copy, which kept
 * receiving queued changes while the run waited on the network. preserveNewEdits() merges the
 * queues and the sets, then drops edits of deleted reviews and forgets confirmed deletions, in
 * that order. absorb() folds another step's consumed ids and confirmed deletions into this one, so
 * one save can cover them. dropEditsOfDeletedReviews() is static and also usable on its own state.
 */
#include "Corvale/cloud-review/ReviewSyncMerge.h"

#include <algorithm>

namespace Corvale {

void ReviewSyncMerge::preserveNewEdits(ReviewSyncLocalState& working, const ReviewSyncLocalState& stored) const
{
    // Ids already in the working queue, so a stored change the run still holds is not appended a
    // second time.
    std::set<QString> held;
    for (const ReviewSyncMutation& mutation : working.pending) {
        held.insert(mutation.mutationID);
    }
    for (const ReviewSyncMutation& mutation : stored.pending) {
        const QString& id = mutation.mutationID;
        // A change the run consumed is skipped, whether it is the single id or in the set. For
        // example, stored [a, b, c], working [a] and consumed b give working [a, c].
        if (id != consumedMutationID && !consumedMutationIDs.contains(id) && !held.contains(id)) {
            working.pending.push_back(mutation);
        }
    }
    working.deletedReviewIDs.insert(stored.deletedReviewIDs.begin(), stored.deletedReviewIDs.end());
    working.locallyAppliedFeedbackMutationIDs.insert(
        stored.locallyAppliedFeedbackMutationIDs.begin(), stored.locallyAppliedFeedbackMutationIDs.end());
    // Subtracted after the union, so a mark the run used up is not brought back from the stored
    // copy.
    for (const QString& id : consumedFeedbackMutationIDs) {
        working.locallyAppliedFeedbackMutationIDs.erase(id);
    }
    // Runs on the united set, so a deletion queued only in the stored copy also removes edits of
    // that review that the run's copy still held.
    dropEditsOfDeletedReviews(working, working.deletedReviewIDs);
    // Last, because it needs the merged queue to tell which confirmed deletions still have
    // something queued.
    forgetConfirmedDeletions(working);
}

void ReviewSyncMerge::absorb(ReviewSyncMerge other)
{
    if (other.consumedMutationID) {
        consumedMutationIDs.insert(std::move(*other.consumedMutationID));
    }
    // std::set::merge moves over only the elements this set lacks; duplicates stay in `other`,
    // which is discarded.
    consumedMutationIDs.merge(other.consumedMutationIDs);
    consumedFeedbackMutationIDs.merge(other.consumedFeedbackMutationIDs);
    confirmedDeletions.merge(other.confirmedDeletions);
}

void ReviewSyncMerge::forgetConfirmedDeletions(ReviewSyncLocalState& state) const
{
    for (const Platform::Uuid& id : confirmedDeletions) {
        // A "delete" queued here meanwhile still needs its id until it is
        // sent; an unknown review has no known id to stand in for it.
        const bool queued = std::any_of(state.pending.begin(), state.pending.end(),
            [&](const ReviewSyncMutation& mutation) { return mutation.reviewID == id; });
        if (!queued && state.knownReviewIDs.contains(id)) {
            state.deletedReviewIDs.erase(id);
        }
    }
}

std::set<QString> ReviewSyncMerge::dropEditsOfDeletedReviews(
    ReviewSyncLocalState& state, const std::set<Platform::Uuid>& deleted)
{
    std::set<QString> dropped;
    std::erase_if(state.pending, [&](const ReviewSyncMutation& mutation) {
        // A "delete" is kept even though its review is deleted, since it is the change the server
        // must receive.
        if (mutation.kind == QStringLiteral("delete") || !deleted.contains(mutation.reviewID)) {
            return false;
        }
        dropped.insert(mutation.mutationID);
        return true;
    });
    // A dropped dismissal never comes back from the feed to use up its mark.
    for (const QString& id : dropped) {
        state.locallyAppliedFeedbackMutationIDs.erase(id);
    }
    return dropped;
}

} // namespace Corvale
