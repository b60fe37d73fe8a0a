#include "Corvale/cloud-review/ReviewSyncStateStore.h"

#include "Platform/qt/RunOffThread.h"

namespace Corvale {

namespace {

// Every save seals the whole state and flushes it; one that would write what
// the file holds is left out.
void saveIfChanged(const ReviewSyncLocalState& state, const ReviewSyncLocalState& stored,
    const SecureSessionStore::SignedInAccount& account)
{
    if (!(state == stored)) {
        SecureSessionStore::saveReviewSyncState(state, account);
    }
}

} // namespace

QCoro::Task<ReviewSyncLocalState> ReviewSyncStateStore::load(QString accountID, Account account)
{
    return Platform::qt::runOffThread(storage_, [accountID = std::move(accountID), account = std::move(account)] {
        return SecureSessionStore::loadReviewSyncState(accountID, account);
    });
}

QCoro::Task<> ReviewSyncStateStore::update(
    QString accountID, Account account, std::function<void(ReviewSyncLocalState&)> change)
{
    return Platform::qt::runOffThread(storage_,
        [accountID = std::move(accountID), account = std::move(account), change = std::move(change)] {
            const ReviewSyncLocalState stored = SecureSessionStore::loadReviewSyncState(accountID, account);
            ReviewSyncLocalState state = stored;
            change(state);
            saveIfChanged(state, stored, account);
        });
}

QCoro::Task<ReviewSyncLocalState> ReviewSyncStateStore::persistPreservingNewEdits(ReviewSyncLocalState working,
    ReviewSyncMerge merge, Account account, std::optional<ReviewSyncLocalState> stored)
{
    return Platform::qt::runOffThread(storage_,
        [working = std::move(working), merge = std::move(merge), account = std::move(account),
            stored = std::move(stored)]() mutable {
            if (!stored) {
                stored = SecureSessionStore::loadReviewSyncState(working.accountID(), account);
            }
            merge.preserveNewEdits(working, *stored);
            saveIfChanged(working, *stored, account);
            return std::move(working);
        });
}

} // namespace Corvale
