/*
 * Carries out a sync run's push, reconcile and finish steps, and the saving that ties the run
 * together. perform() loads the state, then runs sendPending(), pull(), reconcile(), sendPending()
 * again and finish(), and on any failure saves what was batched before rethrowing. Every save goes
 * through persist(), which folds batched_ into the step's merge and passes the stored copy as a
 * base only while the queue is unchanged since the run last loaded or saved. Sent edits are
 * batched; creates, refusals and dropped changes are saved at once.
 */
#include "Corvale/cloud-review/ReviewSyncRun.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/CloudReviewLog.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/RunOffThread.h"

#include <algorithm>

namespace Corvale {

namespace {

const QString syncRunCreateKind = QStringLiteral("create");
const QString syncRunDeleteKind = QStringLiteral("delete");

// The server refuses the change for good; sending it again cannot help.
bool isPermanentRefusal(const BackendClientError& error)
{
    // Only HTTP 409 with code STATE_CONFLICT counts; any other error, other 409s included, is
    // rethrown by send() and fails the run.
    return error.kind() == BackendClientError::Kind::http && error.status() == 409
        && error.code() == QStringLiteral("STATE_CONFLICT");
}

} // namespace

ReviewSyncRun::ReviewSyncRun(QPointer<ReviewSyncModel> model, QString accountID,
    ReviewSyncModel::Coordinator coordinator, Platform::CancellationToken cancellation)
    : model_(std::move(model))
    , accountID_(std::move(accountID))
    , coordinator_(std::move(coordinator))
    , cancellation_(std::move(cancellation))
{
}

QCoro::Task<> ReviewSyncRun::perform()
{
    client_ = model().account_.makeClient();
    if (!client_) {
        // Without a client nothing can be sent, so the run fails before loading any state.
        throw BackendClientError(BackendClientError::Kind::unavailable);
    }
    QString accountID = accountID_;
    ReviewSyncStateStore::Account account = model().account_.storageAccount();
    // Counted before the await: a change queued during the load raises queueWrites_, so
    // storedUnchanged() turns false and stored_ is not used as a base.
    const std::uint64_t queueWrites = model().queueWrites_;
    state_ = co_await model().stateStore_.load(std::move(accountID), std::move(account));
    stored_ = state_;
    storedAfterQueueWrites_ = queueWrites;
    // The failure is kept and handled after the try block, since co_await is not allowed inside a
    // catch handler.
    std::exception_ptr failure;
    try {
        co_await sendPending();
        co_await pull();
        co_await reconcile();
        // The second push sends the creates reconcile() queued and the changes of reviews the pull
        // made known.
        co_await sendPending();
        co_await finish();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await saveBatchedAfterFailure();
        std::rethrow_exception(failure);
    }
}

ReviewSyncModel& ReviewSyncRun::model() const
{
    if (!model_) {
        // A destroyed model ends the run as cancelled instead of being touched.
        throw Platform::CancellationError();
    }
    return *model_;
}

void ReviewSyncRun::checkOwner() const
{
    cancellation_.throwIfCancelled();
    const ReviewSyncModel& sync = model();
    // Checked again at each step, because sync may be turned off or the account switched while the
    // run awaits.
    if (!sync.enabled(accountID_) || sync.account_.accountID() != accountID_ || !sync.account_.ownsLocalData()) {
        throw Platform::CancellationError();
    }
}

bool ReviewSyncRun::deletedHere(const Platform::Uuid& reviewID) const
{
    // deletedSinceRunLoaded_ covers deletions made after the run loaded its working copy, which
    // state_ does not hold.
    return state_->deletedReviewIDs.contains(reviewID) || model().deletedSinceRunLoaded_.contains(reviewID);
}

bool ReviewSyncRun::storedUnchanged() const
{
    // E.g. saved when queueWrites_ was 3; a user enqueue makes it 4, and the stored copy no longer
    // counts as the file's content.
    return stored_ && model().queueWrites_ == storedAfterQueueWrites_;
}

QCoro::Task<> ReviewSyncRun::persist(ReviewSyncMerge step)
{
    ReviewSyncModel& sync = model();
    ReviewSyncMerge merge = batched_;
    // Batched steps first, then this one, so a single save accounts for all of them.
    merge.absorb(std::move(step));
    std::optional<ReviewSyncLocalState> stored;
    if (storedUnchanged()) {
        // Otherwise nullopt is passed and stored_ is not offered as the file's content.
        stored = std::move(stored_);
    }
    // Taken before the await, as at load, so writes made during the save invalidate the new
    // stored_.
    const std::uint64_t queueWrites = sync.queueWrites_;
    ReviewSyncLocalState working = std::move(*state_);
    ReviewSyncStateStore::Account account = sync.account_.storageAccount();
    // The working copy is handed over; state_ becomes the saved result.
    state_ = co_await sync.stateStore_.persistPreservingNewEdits(
        std::move(working), std::move(merge), std::move(account), std::move(stored));
    stored_ = state_;
    storedAfterQueueWrites_ = queueWrites;
    // Everything batched is now on disk, so the merge and both counters restart from zero.
    batched_ = {};
    hasBatched_ = false;
    batchedSends_ = 0;
    batchedPages_ = 0;
}

void ReviewSyncRun::batch(ReviewSyncMerge merge)
{
    batched_.absorb(std::move(merge));
    // The flag, not the merge's contents, decides whether saveBatched() writes, since the working
    // copy changed too.
    hasBatched_ = true;
}

QCoro::Task<> ReviewSyncRun::saveBatched()
{
    if (hasBatched_) {
        // An empty step: persist() supplies the batched merge itself.
        co_await persist({});
    }
}

QCoro::Task<> ReviewSyncRun::saveBatchedAfterFailure()
{
    if (!hasBatched_) {
        // Nothing batched means nothing to lose, so no owner check or save is made.
        co_return;
    }
    try {
        // A run that may no longer act for its account saves nothing; the throw lands in the catch
        // below.
        checkOwner();
        co_await saveBatched();
    } catch (...) {
        // The run's own failure is what is reported.
        qCWarning(cloudReviewLog).noquote() << "review sync could not keep what it had fetched:"
                                            << QString::fromStdString(Platform::describeCurrentException());
    }
}

// ---- Push ----

QCoro::Task<> ReviewSyncRun::sendPending()
{
    // Each pass sends one change and reads the queue again, since a send can add entries
    // (followDeletionToServer) or remove several (dropRefused).
    while (!state().pending.empty()) {
        // Done before every send, since the user may delete a review while the previous send
        // awaits.
        co_await dropEditsOfDeletedReviews();
        const std::optional<std::size_t> next = nextSendable();
        if (!next) {
            // Only changes waiting for the "create" of an unknown review are left; they stay
            // queued and finish() sees them.
            break;
        }
        checkOwner();
        // Copied, since the queue may change while send() awaits and the entry is later removed by
        // id.
        ReviewSyncMutation mutation = state().pending[*next];
        co_await send(std::move(mutation));
    }
    // The end of a push is saved before the pull reads the stored state.
    co_await saveBatched();
}

QCoro::Task<> ReviewSyncRun::dropEditsOfDeletedReviews()
{
    std::set<Platform::Uuid> deleted = state().deletedReviewIDs;
    const auto& deletedMeanwhile = model().deletedSinceRunLoaded_;
    // The deletions in the working copy joined with those made since the run loaded.
    deleted.insert(deletedMeanwhile.begin(), deletedMeanwhile.end());
    std::set<QString> dropped = ReviewSyncMerge::dropEditsOfDeletedReviews(state(), deleted);
    if (!dropped.empty()) {
        // Dropped edits are consumed both as queued changes and as feedback marks.
        ReviewSyncMerge merge { .consumedMutationIDs = dropped, .consumedFeedbackMutationIDs = dropped };
        co_await persist(std::move(merge));
    }
}

std::optional<std::size_t> ReviewSyncRun::nextSendable() const
{
    const auto& pending = state_->pending;
    for (std::size_t index = 0; index < pending.size(); ++index) {
        // E.g. queue [edit B, create A, edit A] with B unknown: create A goes first; A is then
        // known, so edit A is next; edit B waits and the loop ends.
        if (pending[index].kind == syncRunCreateKind) {
            return index;
        }
    }
    for (std::size_t index = 0; index < pending.size(); ++index) {
        if (state_->knownReviewIDs.contains(pending[index].reviewID)) {
            return index;
        }
    }
    return std::nullopt;
}

QCoro::Task<> ReviewSyncRun::send(ReviewSyncMutation mutation)
{
    bool refused = false;
    // A copy is sent because its fields are moved into the call, while mutation is still needed
    // for the bookkeeping below.
    ReviewSyncMutation sent = mutation;
    QString expectedUserID = accountID_;
    Platform::CancellationToken cancellation = cancellation_;
    try {
        co_await client_->syncChange(sent.reviewID, std::move(sent.mutationID), std::move(sent.kind),
            std::move(sent.archive), sent.issueID, sent.selected, sent.focusType, sent.feedbackReason,
            std::move(expectedUserID), std::move(cancellation));
    } catch (const BackendClientError& error) {
        if (!isPermanentRefusal(error)) {
            throw;
        }
        // Only noted here; dropRefused() awaits, which cannot happen inside the handler.
        refused = true;
    }
    if (refused) {
        co_await dropRefused(std::move(mutation));
    } else {
        co_await recordSent(std::move(mutation));
    }
}

QCoro::Task<> ReviewSyncRun::recordSent(ReviewSyncMutation mutation)
{
    // Removed by id, not index, since the queue may have changed during the send.
    removeQueued(mutation.mutationID);
    ReviewSyncLocalState& current = state();
    if (mutation.kind == syncRunCreateKind) {
        // From now on, changes of this review pass nextSendable()'s second loop.
        current.knownReviewIDs.insert(mutation.reviewID);
        // Deleted here while its "create" was on the way.
        followDeletionToServer(mutation.reviewID);
    } else if (mutation.kind == syncRunDeleteKind) {
        current.deletedReviewIDs.insert(mutation.reviewID);
    }
    // A create is saved at once, together with any "delete" it just queued; other kinds wait in
    // the batch.
    ReviewSyncMerge merge { .consumedMutationID = mutation.mutationID };
    if (mutation.kind == syncRunCreateKind) {
        co_await persist(std::move(merge));
        co_return;
    }
    batch(std::move(merge));
    // E.g. with sentChangesPerSave at 25, the 25th send batched since the last save writes them
    // all.
    if (++batchedSends_ >= sentChangesPerSave) {
        co_await saveBatched();
    }
}

bool ReviewSyncRun::followDeletionToServer(const Platform::Uuid& reviewID)
{
    std::vector<ReviewSyncMutation>& pending = state().pending;
    const bool deletionQueued = std::any_of(pending.begin(), pending.end(), [&](const ReviewSyncMutation& queued) {
        return queued.reviewID == reviewID && queued.kind == syncRunDeleteKind;
    });
    // Both checks keep a second "delete" of the same review from being queued; false means none
    // was added.
    if (!deletedHere(reviewID) || deletionQueued) {
        return false;
    }
    // Appended at the end, so it goes after the changes already queued for the review.
    pending.push_back(ReviewSyncMutationFactory::deletion(reviewID));
    return true;
}

QCoro::Task<> ReviewSyncRun::dropRefused(ReviewSyncMutation mutation)
{
    std::set<QString> dropped { mutation.mutationID };
    removeQueued(mutation.mutationID);
    // A refused create takes every other queued change of its review with it, its "delete"
    // included.
    if (mutation.kind == syncRunCreateKind) {
        // Nothing else of a review the server will not take can ever be
        // applied there; left queued it would wait forever.
        std::erase_if(state().pending, [&](const ReviewSyncMutation& queued) {
            if (queued.reviewID != mutation.reviewID) {
                return false;
            }
            dropped.insert(queued.mutationID);
            return true;
        });
    }
    // A dropped dismissal never comes back from the feed to use up its mark.
    ReviewSyncMerge merge { .consumedMutationIDs = dropped, .consumedFeedbackMutationIDs = dropped };
    // Saved at once, never batched.
    co_await persist(std::move(merge));
}

void ReviewSyncRun::removeQueued(const QString& mutationID)
{
    // Removes every entry with that id; an id not in the queue changes nothing.
    std::erase_if(state().pending, [&](const ReviewSyncMutation& queued) { return queued.mutationID == mutationID; });
}

// ---- Reconcile and finish ----

QCoro::Task<> ReviewSyncRun::reconcile()
{
    ReviewSyncLocalState& current = state();
    std::set<QString> unneeded;
    std::erase_if(current.pending, [&](const ReviewSyncMutation& queued) {
        // A queued "delete" of a review the server never had has nothing to remove there, so it is
        // dropped.
        if (queued.kind != syncRunDeleteKind || current.knownReviewIDs.contains(queued.reviewID)) {
            return false;
        }
        unneeded.insert(queued.mutationID);
        return true;
    });
    // Only the store's address is captured, and the list is read on the store's executor.
    auto listReviews = [store = &model().stateStore_.sealedStore()] { return store->allReviews(); };
    const std::vector<ReviewArchive> reviews
        = co_await Platform::qt::runOffThread(model().stateStore_.executor(), std::move(listReviews));
    // Orphans are dropped before the loop below, which queues creates only for local reviews.
    unneeded.merge(dropOrphanedChanges(reviews));
    for (const ReviewArchive& review : reviews) {
        const bool queued
            = std::any_of(state().pending.begin(), state().pending.end(), [&](const ReviewSyncMutation& mutation) {
                  return mutation.reviewID == review.id() && mutation.kind == syncRunCreateKind;
              });
        // A local review the server lacks, with no create queued and not deleted here, is queued
        // for upload by the second push.
        if (!queued && !state().knownReviewIDs.contains(review.id()) && !deletedHere(review.id())) {
            state().pending.push_back(ReviewSyncMutationFactory::creation(review));
        }
    }
    // Set in the same save as the creates just queued.
    state().initialized = true;
    ReviewSyncMerge merge { .consumedMutationIDs = unneeded, .consumedFeedbackMutationIDs = unneeded };
    co_await persist(std::move(merge));
}

std::set<QString> ReviewSyncRun::dropOrphanedChanges(const std::vector<ReviewArchive>& reviews)
{
    // Such a change can never be sent: nothing will ever queue its review's
    // "create". Left queued it would keep every later run from completing.
    std::set<Platform::Uuid> reachable = state().knownReviewIDs;
    // Reachable means known to the server, held locally, or with a create queued; e.g. an edit of
    // review C that is none of these is dropped.
    for (const ReviewArchive& review : reviews) {
        reachable.insert(review.id());
    }
    for (const ReviewSyncMutation& queued : state().pending) {
        if (queued.kind == syncRunCreateKind) {
            reachable.insert(queued.reviewID);
        }
    }
    std::set<QString> dropped;
    std::erase_if(state().pending, [&](const ReviewSyncMutation& queued) {
        if (reachable.contains(queued.reviewID)) {
            return false;
        }
        dropped.insert(queued.mutationID);
        return true;
    });
    return dropped;
}

QCoro::Task<> ReviewSyncRun::finish()
{
    checkOwner();
    // What is left after the second push waits for a review the server does
    // not have: the sync is not complete, whatever the pull brought.
    const bool blocked = !state().pending.empty();
    if (const auto coordinator = coordinator_.lock()) {
        // The coordinator reloads even when blocked, since the pull may have changed local
        // reviews; a coordinator already gone is skipped.
        coordinator->reloadSyncedReviews();
    }
    if (blocked) {
        // Blocked: the model defers, and neither lastSyncedAt nor the completed message is set.
        model().defer();
        co_return;
    }
    // Read once, so the stored state and the model show the same time.
    const ReviewSyncModel::Date now = model().clock_.now();
    state().lastSyncedAt = now;
    ReviewSyncMerge merge;
    // Saved before the model is told, so the model shows a time only once it is stored.
    co_await persist(std::move(merge));
    // Looked up again after the await; model() throws CancellationError if the model went away
    // during the save.
    ReviewSyncModel& sync = model();
    sync.setLastSyncedAt(now);
    sync.setMessage(ReviewSyncModel::completedMessage);
    Diagnostics::record(QStringLiteral("review_sync_completed"));
}

} // namespace Corvale
