#pragma once

#include "Corvale/cloud-review/ReviewSyncMerge.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace Corvale {

// The review-sync state file as the GUI thread awaits it: every operation is
// one piece of work on the storage executor, which is serial, so a load,
// change and save never has another change of the state fall in between, and
// operations take effect in the order they were called. Errors of the local
// store pass through unchanged.
//
// `account` is the signed-in account as read on the GUI thread when the
// operation was called (see SecureSessionStore's owner rule).
class ReviewSyncStateStore {
public:
    using Account = SecureSessionStore::SignedInAccount;

    // The state is kept by `store`, whose work runs on `storage`; both must
    // outlive the store and every task it made.
    ReviewSyncStateStore(Platform::qt::Executor& storage, const SecureSessionStore& store)
        : storage_(storage)
        , store_(store)
    {
    }

    Platform::qt::Executor& executor() noexcept { return storage_; }
    const SecureSessionStore& sealedStore() const noexcept { return store_; }

    QCoro::Task<ReviewSyncLocalState> load(QString accountID, Account account);

    // Loads the account's state, hands it to `change` and saves it; nothing
    // is saved when `change` throws or leaves the state as it was.
    QCoro::Task<> update(QString accountID, Account account, std::function<void(ReviewSyncLocalState&)> change);

    // Combines `working` with the stored state of its account (see
    // ReviewSyncMerge), saves the result unless the file already holds it,
    // and answers it: it is the run's new working copy. `stored`, when given, is what the file holds (the caller
    // knows nothing has written it since) and the file is not read. A failed
    // load or save saves nothing.
    QCoro::Task<ReviewSyncLocalState> persistPreservingNewEdits(ReviewSyncLocalState working, ReviewSyncMerge merge,
        Account account, std::optional<ReviewSyncLocalState> stored = std::nullopt);

private:
    Platform::qt::Executor& storage_;
    const SecureSessionStore& store_;
};

} // namespace Corvale
