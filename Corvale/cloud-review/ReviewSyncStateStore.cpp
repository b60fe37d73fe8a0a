/*
 * Runs each read and write of the review-sync state as one job on the storage executor and returns
 * the result as a QCoro task. update and persistPreservingNewEdits both keep the state as read
 * next to the edited copy. saveIfChanged then writes only when the two differ.
 */
#include "Corvale/cloud-review/ReviewSyncStateStore.h"

#include "Platform/qt/RunOffThread.h"

namespace Corvale {

namespace {

// Every save seals the whole state and flushes it; one that would write what
// the file holds is left out.
void saveIfChanged(const SecureSessionStore& store, const ReviewSyncLocalState& state,
    const ReviewSyncLocalState& stored, const SecureSessionStore::SignedInAccount& account)
{
    if (!(state == stored)) {
        store.saveReviewSyncState(state, account);
    }
}

} // namespace

QCoro::Task<ReviewSyncLocalState> ReviewSyncStateStore::load(QString accountID, Account account)
{
    return Platform::qt::runOffThread(
        storage_, [store = &store_, accountID = std::move(accountID), account = std::move(account)] {
            return store->loadReviewSyncState(accountID, account);
        });
}

QCoro::Task<> ReviewSyncStateStore::update(
    QString accountID, Account account, std::function<void(ReviewSyncLocalState&)> change)
{
    return Platform::qt::runOffThread(storage_,
        [store = &store_, accountID = std::move(accountID), account = std::move(account), change = std::move(change)] {
            const ReviewSyncLocalState stored = store->loadReviewSyncState(accountID, account);
            // change edits this copy, and `stored` stays as it was read, so saveIfChanged can tell
            // whether anything differed.
            ReviewSyncLocalState state = stored;
            change(state);
            saveIfChanged(*store, state, stored, account);
        });
}

QCoro::Task<ReviewSyncLocalState> ReviewSyncStateStore::persistPreservingNewEdits(
    ReviewSyncLocalState working, ReviewSyncMerge merge, Account account, std::optional<ReviewSyncLocalState> stored)
{
    return Platform::qt::runOffThread(storage_,
        [store = &store_, working = std::move(working), merge = std::move(merge), account = std::move(account),
            stored = std::move(stored)]() mutable {
            // The file is read only when the caller passed no stored state; filling `stored` here
            // is why the lambda is mutable.
            if (!stored) {
                stored = store->loadReviewSyncState(working.accountID(), account);
            }
            merge.preserveNewEdits(working, *stored);
            saveIfChanged(*store, working, *stored, account);
            return std::move(working);
        });
}

} // namespace Corvale
