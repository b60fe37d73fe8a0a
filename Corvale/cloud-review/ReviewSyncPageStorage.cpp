/*
 * Holds one feed page's effect on the local reviews in memory until commit(). keepLocalCopy(),
 * remove() and edit() all read through review(), which prefers the page's own changed_ map over
 * the store, so a later event in the page sees what an earlier one did. Deletions reach the store
 * at once, while kept and edited reviews are written together by commit() in one AtomicFileBatch.
 * The queue that decides whether a local change wins is read by queued() when first needed and
 * then cached.
 */
#include "Corvale/cloud-review/ReviewSyncPageStorage.h"

#include "Corvale/cloud-review/ReviewSyncFeedEdit.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Platform/AtomicFileBatch.h"

namespace Corvale {

ReviewSyncPageStorage::ReviewSyncPageStorage(const SecureSessionStore& store,
    std::optional<std::vector<ReviewSyncMutation>> queued, QString accountID,
    SecureSessionStore::SignedInAccount account)
    : store_(store)
    , operation_(store)
    , queued_(std::move(queued))
    , accountID_(std::move(accountID))
    , account_(std::move(account))
{
}

void ReviewSyncPageStorage::keepLocalCopy(const ReviewArchive& archive)
{
    // Checked through review(), so a copy already stored, or kept by an earlier "create" in this
    // page, is not replaced.
    if (!review(archive.id())) {
        changed_.insert_or_assign(archive.id(), archive);
    }
}

void ReviewSyncPageStorage::remove(const Platform::Uuid& reviewID)
{
    // Dropped from changed_ too, or commit() would write the deleted review back.
    changed_.erase(reviewID);
    store_.deleteReview(reviewID);
}

ReviewSyncPageStorage::EditOutcome ReviewSyncPageStorage::edit(const BackendSyncEvent& event)
{
    EditOutcome outcome;
    std::optional<ReviewArchive> review = this->review(event.reviewID);
    // A review deleted earlier in this page has no copy left here, so the edit is skipped.
    if (!review || ReviewSyncFeedEdit::localChangeWins(queued(), event)) {
        return outcome;
    }
    const ReviewArchive before = *review;
    outcome.issueType = ReviewSyncFeedEdit::change(*review, event);
    outcome.applied = true;
    // A replayed page or a second dismissal of a dismissed issue leaves the
    // review as it is: sealing it again would only cost a flush.
    if (!ReviewSyncFeedEdit::sameEdits(before, *review)) {
        // Stored under the event's id so later events in the page edit this copy, not the stored
        // one.
        changed_.insert_or_assign(event.reviewID, std::move(*review));
    }
    return outcome;
}

void ReviewSyncPageStorage::commit()
{
    Platform::AtomicFileBatch batch;
    for (const auto& [id, review] : changed_) {
        store_.saveReview(review, batch);
    }
    // Cleared before the batch commits, so a second commit() writes nothing again.
    changed_.clear();
    batch.commit();
}

std::optional<ReviewArchive> ReviewSyncPageStorage::review(const Platform::Uuid& id) const
{
    if (const auto found = changed_.find(id); found != changed_.end()) {
        return found->second;
    }
    return store_.review(id);
}

const std::vector<ReviewSyncMutation>& ReviewSyncPageStorage::queued()
{
    // Read on the first edit only; later edits in the page reuse the cached queue.
    if (!queued_) {
        queued_ = store_.loadReviewSyncState(accountID_, account_).pending;
    }
    return *queued_;
}

} // namespace Corvale
