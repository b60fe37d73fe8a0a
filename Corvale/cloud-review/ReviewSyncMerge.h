#pragma once

#include "Corvale/storage/ReviewSyncLocalState.h"

#include <QString>

#include <optional>
#include <set>

namespace Corvale {

// How a sync run's copy of the sync state is combined with the stored one
// before it is saved. The run works on a copy loaded when it began and waits
// on the network in between, while new changes and deletions are queued into
// the stored state; the combination keeps those without bringing back what
// the run took out of its queue.
struct ReviewSyncMerge {
    // The changes the run removed from its queue since it loaded its copy:
    // sent, refused or dropped.
    std::optional<QString> consumedMutationID = std::nullopt;
    std::set<QString> consumedMutationIDs = {};
    // The feedback marks the run has used up.
    std::set<QString> consumedFeedbackMutationIDs = {};
    // Reviews whose deletion the feed has shown, in pages the run has passed:
    // the server holds the deletion at a place this computer will not read
    // again. Their ids leave `deletedReviewIDs` once nothing of them is
    // queued; the known id they keep is what stops a later "create" of the
    // review from bringing it back.
    std::set<Platform::Uuid> confirmedDeletions = {};

    // Appends to `working`'s queue, in stored order, the stored changes it
    // does not hold and that are not consumed; unites the deleted reviews;
    // unites the feedback marks, less the consumed ones. Cursor, known
    // reviews, initialization and the last sync time stay `working`'s. Then
    // drops every change of a deleted review but its "delete", so a review
    // deleted while the run held its "create" is not written back or sent,
    // and forgets the confirmed deletions of known reviews that have nothing
    // queued.
    //
    // Known gap: until the feed confirms its deletion, a deleted review's id
    // stays in `deletedReviewIDs`, so when the same task is imported again
    // in that time (the archive id derives from backend, account and task),
    // its new "create" is dropped here on every save and never uploaded.
    // Removing the id when that "create" is queued is not enough: a run's
    // copy still lists it and the sets are united, and a "delete" still
    // queued for it would be sent after the new "create", since uploads go
    // first. The ids of reviews deleted before the server ever had them are
    // never confirmed and stay for good: nothing in the state tells whether
    // an upload whose answer was lost put them on the server after all.
    void preserveNewEdits(ReviewSyncLocalState& working, const ReviewSyncLocalState& stored) const;

    // Takes `other`'s consumed changes, feedback marks and confirmed
    // deletions in as well, so one save can stand for several steps.
    void absorb(ReviewSyncMerge other);

    // Removes from the queue every change but "delete" whose review is in
    // `deleted`, keeping the order of the rest, and their feedback marks;
    // answers the removed ids, which a run must also name as consumed
    // feedback marks when it saves.
    static std::set<QString> dropEditsOfDeletedReviews(
        ReviewSyncLocalState& state, const std::set<Platform::Uuid>& deleted);

private:
    void forgetConfirmedDeletions(ReviewSyncLocalState& state) const;
};

} // namespace Corvale
