#pragma once

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/SecureSessionStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

struct BackendCoachingResult;
class BackendEnvironment;
class BackendReviewImportContext;
class PersistedWorkdaySession;
class ReviewArchive;
class ReviewSyncLocalState;

// SecureSessionStore's operations for the GUI thread to await: each runs whole
// on the storage executor (AppExecutors::storage), so sealing, writing,
// reading and keychain lookups never stall the GUI. The executor is serial and
// every call hands its work over before it returns, so operations run in the
// order they were called: a later checkpoint never lands before an earlier
// one, even when nobody awaited the first. Each task ends with the operation's
// result or rethrows its error unchanged (see SecureSessionStore); once the
// executor has been shut down, tasks fail with Platform::CancellationError.
//
// Arguments are taken by value and copied into the work, so nothing the
// caller holds is read after the call. Made on the GUI thread by the
// composition root; the executor and `store` must outlive every task. Calls may come from
// any thread; the tasks resume on the thread that awaits them.
class AsyncSecureSessionStore {
public:
    AsyncSecureSessionStore(Platform::qt::Executor& executor, const SecureSessionStore& store);

    // The store the work runs on, for work of another executor.
    const SecureSessionStore& store() const noexcept { return store_; }

    // ---- Session and review files.
    QCoro::Task<> save(PersistedWorkdaySession session);
    QCoro::Task<std::optional<PersistedWorkdaySession>> mostRecent();
    QCoro::Task<std::vector<PersistedWorkdaySession>> allSessions();
    QCoro::Task<std::optional<PersistedWorkdaySession>> session(Platform::Uuid id);
    QCoro::Task<std::optional<PersistedWorkdaySession>> mostRecentRecoverable();
    QCoro::Task<> deleteSession(Platform::Uuid id);
    QCoro::Task<> deleteToday();
    QCoro::Task<> saveReview(ReviewArchive archive);
    QCoro::Task<std::vector<ReviewArchive>> allReviews();
    QCoro::Task<std::optional<ReviewArchive>> review(Platform::Uuid id);
    QCoro::Task<> deleteReview(Platform::Uuid id);

    QCoro::Task<ReviewArchive> importBackendReview(BackendCoachingResult result, BackendReviewImportContext context,
        BackendEnvironment environment, QString provider, bool localOnly, QString modelLabel,
        Platform::json::Date completedAt, std::optional<std::int64_t> analyzedSegmentCount);

    // ---- Owner file and wipes.
    QCoro::Task<std::optional<QString>> localOwnerAccountID();
    QCoro::Task<> claimLocalOwner(QString identity);
    QCoro::Task<bool> hasLegacyAccountData(CoachingPolicyStore coachingPolicy, ProgressFocusStore progressFocus);
    QCoro::Task<> deleteAll();
    // What saves killed part-way left behind; run once the store is opened.
    QCoro::Task<> removeStagingLeftovers();
    QCoro::Task<std::vector<std::filesystem::path>> unacknowledgedLostKeyFolders();
    QCoro::Task<> acknowledgeLostKeyFolders(std::vector<std::filesystem::path> folders);
    QCoro::Task<> clearForAccountSwitch(std::optional<QString> expectedOwner, QString newOwner);
    QCoro::Task<bool> deleteClosedAccount(QString ownerIdentity);

    // ---- Review-sync state. The owner file is read when the work runs.
    QCoro::Task<ReviewSyncLocalState> loadReviewSyncState(
        QString accountID, SecureSessionStore::SignedInAccount account);
    QCoro::Task<> saveReviewSyncState(ReviewSyncLocalState state, SecureSessionStore::SignedInAccount account);

private:
    Platform::qt::Executor& executor_;
    const SecureSessionStore& store_;
};

} // namespace Corvale
