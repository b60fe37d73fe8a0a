#include "Corvale/cloud-review/ReviewSyncStateStore.h"

#include "Platform/qt/RunOffThread.h"

namespace Corvale {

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
            ReviewSyncLocalState state = SecureSessionStore::loadReviewSyncState(accountID, account);
            change(state);
            SecureSessionStore::saveReviewSyncState(state, account);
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
            SecureSessionStore::saveReviewSyncState(working, account);
            return std::move(working);
        });
}

} // namespace Corvale
