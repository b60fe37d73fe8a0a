#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendSyncPage.h"
#include "Corvale/cloud-review/ReviewSyncFeedEdit.h"
#include "Corvale/cloud-review/ReviewSyncRun.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/qt/RunOffThread.h"

#include <algorithm>

namespace Corvale {

namespace {

// What applying an edit from the feed did to the local review.
struct SyncFeedEditOutcome {
    bool applied = false;
    // The type of the issue the edit names.
    std::optional<IssueType> issueType;
};

[[noreturn]] void failSyncFeed()
{
    throw BackendClientError(BackendClientError::Kind::invalidResponse);
}

} // namespace

QCoro::Task<> ReviewSyncRun::pull()
{
    for (int pagesWithMore = 0;;) {
        checkOwner();
        QString expectedUserID = accountID_;
        Platform::CancellationToken cancellation = cancellation_;
        BackendSyncPage page
            = co_await client_->syncChanges(state().cursor, std::move(expectedUserID), std::move(cancellation));
        const bool hasMore = page.hasMore;
        co_await applyPage(std::move(page));
        if (!hasMore) {
            break;
        }
        if (++pagesWithMore == maximumPagesWithMore) {
            co_await saveBatched();
            failSyncFeed();
        }
    }
    co_await saveBatched();
}

QCoro::Task<> ReviewSyncRun::applyPage(BackendSyncPage page)
{
    if (page.cursor < state().cursor || page.changes.size() > maximumPageChanges) {
        failSyncFeed();
    }
    const std::size_t knownBefore = state().knownReviewIDs.size();
    std::set<QString> accepted;
    pageDeletions_.clear();
    for (BackendSyncEvent& event : page.changes) {
        QString mutationID = event.mutationID;
        co_await apply(std::move(event));
        accepted.insert(std::move(mutationID));
    }
    state().cursor = page.cursor;
    // Confirmed only with the cursor past them: a page that fails half-way
    // is fetched again, and its deletions with it.
    ReviewSyncMerge merge { .consumedFeedbackMutationIDs = std::move(accepted),
        .confirmedDeletions = std::move(pageDeletions_) };
    pageDeletions_.clear();
    batch(std::move(merge));
    if (++batchedPages_ >= pagesPerSave || state().knownReviewIDs.size() != knownBefore) {
        co_await saveBatched();
    }
}

QCoro::Task<> ReviewSyncRun::apply(BackendSyncEvent event)
{
    checkOwner();
    ReviewSyncLocalState& current = state();
    if (event.sequence <= current.cursor) {
        co_return;
    }
    const bool feedbackAppliedHere = current.locallyAppliedFeedbackMutationIDs.erase(event.mutationID) > 0;
    const bool ownQueuedChange = std::any_of(current.pending.begin(), current.pending.end(),
        [&](const ReviewSyncMutation& queued) { return queued.mutationID == event.mutationID; });
    if (ownQueuedChange) {
        co_return;
    }
    if (event.kind == QStringLiteral("create")) {
        co_await applyCreation(std::move(event));
    } else if (event.kind == QStringLiteral("delete")) {
        co_await applyDeletion(std::move(event));
    } else {
        co_await applyEdit(std::move(event), feedbackAppliedHere);
    }
}

QCoro::Task<> ReviewSyncRun::applyCreation(BackendSyncEvent event)
{
    const std::optional<ReviewArchive>& archive = event.archive;
    // By value: GCC 12 mishandles a temporary bound to a reference in a
    // coroutine frame.
    const std::optional<BackendReviewReceipt> receipt = archive ? archive->backendReceipt() : std::nullopt;
    if (!archive || archive->id() != event.reviewID || (receipt && receipt->accountID != accountID_)) {
        failSyncFeed();
    }
    const bool newlyKnown = !state().knownReviewIDs.contains(event.reviewID);
    if (deletedHere(event.reviewID)) {
        state().knownReviewIDs.insert(event.reviewID);
        // Its upload got through though its answer was lost, and it was
        // deleted here while unknown, so no deletion was queued: one must
        // follow it to the server now.
        if (newlyKnown && followDeletionToServer(event.reviewID)) {
            co_await persist({});
        }
        co_return;
    }
    if (!newlyKnown) {
        // This computer has had the review: its copy is here, or was removed
        // here or by the feed, whose deletion may since have been forgotten.
        co_return;
    }
    auto keepLocalCopy = [store = &model().stateStore_.sealedStore(), archive = *archive] {
        if (!store->review(archive.id())) {
            store->saveReview(archive);
        }
    };
    co_await Platform::qt::runOffThread(model().stateStore_.executor(), std::move(keepLocalCopy));
    // Known only once the copy is saved, or a replay after a failed save
    // would take the review for one removed here.
    state().knownReviewIDs.insert(event.reviewID);
}

QCoro::Task<> ReviewSyncRun::applyDeletion(BackendSyncEvent event)
{
    state().deletedReviewIDs.insert(event.reviewID);
    auto remove
        = [store = &model().stateStore_.sealedStore(), reviewID = event.reviewID] { store->deleteReview(reviewID); };
    co_await Platform::qt::runOffThread(model().stateStore_.executor(), std::move(remove));
    pageDeletions_.insert(event.reviewID);
}

QCoro::Task<> ReviewSyncRun::applyEdit(BackendSyncEvent event, bool feedbackAppliedHere)
{
    ReviewSyncModel& sync = model();
    // Changes queued during this run win too: the stored queue is read
    // afresh unless nothing has been queued since the run last saved it. One
    // piece of storage work from the read to the save.
    std::optional<std::vector<ReviewSyncMutation>> storedQueue;
    if (storedUnchanged()) {
        storedQueue = stored_->pending;
    }
    auto edit = [store = &sync.stateStore_.sealedStore(), event, storedQueue = std::move(storedQueue),
                    accountID = accountID_, account = sync.account_.storageAccount()] {
        SyncFeedEditOutcome outcome;
        std::optional<ReviewArchive> review = store->review(event.reviewID);
        if (!review) {
            return outcome;
        }
        const std::vector<ReviewSyncMutation> queued
            = storedQueue ? *storedQueue : store->loadReviewSyncState(accountID, account).pending;
        if (ReviewSyncFeedEdit::localChangeWins(queued, event)) {
            return outcome;
        }
        const ReviewArchive before = *review;
        outcome.issueType = ReviewSyncFeedEdit::change(*review, event);
        outcome.applied = true;
        // A replayed page or a second dismissal of a dismissed issue leaves
        // the review as it is: sealing it again would only cost a flush.
        if (!ReviewSyncFeedEdit::sameEdits(before, *review)) {
            store->saveReview(*review);
        }
        return outcome;
    };
    const SyncFeedEditOutcome outcome
        = co_await Platform::qt::runOffThread(sync.stateStore_.executor(), std::move(edit));
    const bool countsFeedback = outcome.applied && event.kind == QStringLiteral("dismiss") && event.selected == true
        && event.feedbackReason && outcome.issueType && !feedbackAppliedHere;
    if (!countsFeedback) {
        co_return;
    }
    ReviewSyncModel& current = model();
    if (current.recordFeedback) {
        current.recordFeedback(*event.feedbackReason, *outcome.issueType);
    }
    // Saved at once: when the page fails further on, the next run replays it
    // and must find this reason already counted.
    state().locallyAppliedFeedbackMutationIDs.insert(event.mutationID);
    ReviewSyncMerge merge;
    co_await persist(std::move(merge));
}

} // namespace Corvale
