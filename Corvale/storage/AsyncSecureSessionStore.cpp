/*
 * Gives each SecureSessionStore operation an asynchronous form. Each method wraps the matching
 * call in a lambda, hands it to runOffThread on the executor, and returns a QCoro task whose value
 * is the call's result. Arguments are taken by value and moved into the lambda, so the work on the
 * executor uses its own values. Lambdas reach the store through a pointer to store_, so store_
 * must stay alive until every task has run; static operations capture no store.
 */
#include "Corvale/storage/AsyncSecureSessionStore.h"

#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Platform/qt/RunOffThread.h"

namespace Corvale {

using Platform::qt::runOffThread;
using Store = SecureSessionStore;

// The executor given here is the one every method below runs its work on.
AsyncSecureSessionStore::AsyncSecureSessionStore(Platform::qt::Executor& executor, const SecureSessionStore& store)
    : executor_(executor)
    , store_(store)
{
}

QCoro::Task<> AsyncSecureSessionStore::save(PersistedWorkdaySession session)
{
    // The session is moved into the lambda; the task carries only completion.
    return runOffThread(executor_, [store = &store_, session = std::move(session)] { store->save(session); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::mostRecent()
{
    return runOffThread(executor_, [store = &store_] { return store->mostRecent(); });
}

QCoro::Task<std::vector<PersistedWorkdaySession>> AsyncSecureSessionStore::allSessions()
{
    return runOffThread(executor_, [store = &store_] { return store->allSessions(); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::session(Platform::Uuid id)
{
    // The id is captured by value.
    return runOffThread(executor_, [store = &store_, id] { return store->session(id); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::mostRecentRecoverable()
{
    return runOffThread(executor_, [store = &store_] { return store->mostRecentRecoverable(); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteSession(Platform::Uuid id)
{
    return runOffThread(executor_, [store = &store_, id] { store->deleteSession(id); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteToday()
{
    return runOffThread(executor_, [store = &store_] { store->deleteToday(); });
}

QCoro::Task<> AsyncSecureSessionStore::saveReview(ReviewArchive archive)
{
    return runOffThread(executor_, [store = &store_, archive = std::move(archive)] { store->saveReview(archive); });
}

QCoro::Task<std::vector<ReviewArchive>> AsyncSecureSessionStore::allReviews()
{
    return runOffThread(executor_, [store = &store_] { return store->allReviews(); });
}

QCoro::Task<std::optional<ReviewArchive>> AsyncSecureSessionStore::review(Platform::Uuid id)
{
    return runOffThread(executor_, [store = &store_, id] { return store->review(id); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteReview(Platform::Uuid id)
{
    return runOffThread(executor_, [store = &store_, id] { store->deleteReview(id); });
}

QCoro::Task<ReviewArchive> AsyncSecureSessionStore::importBackendReview(BackendCoachingResult result,
    BackendReviewImportContext context, BackendEnvironment environment, QString provider, bool localOnly,
    QString modelLabel, Platform::json::Date completedAt, std::optional<std::int64_t> analyzedSegmentCount)
{
    // Every argument is captured, the movable ones by move and localOnly, completedAt and
    // analyzedSegmentCount by copy, then all are passed on in the same order.
    return runOffThread(executor_,
        [store = &store_, result = std::move(result), context = std::move(context),
            environment = std::move(environment), provider = std::move(provider), localOnly,
            modelLabel = std::move(modelLabel), completedAt, analyzedSegmentCount] {
            return store->importBackendReview(
                result, context, environment, provider, localOnly, modelLabel, completedAt, analyzedSegmentCount);
        });
}

QCoro::Task<std::optional<QString>> AsyncSecureSessionStore::localOwnerAccountID()
{
    return runOffThread(executor_, [store = &store_] { return store->localOwnerAccountID(); });
}

QCoro::Task<> AsyncSecureSessionStore::claimLocalOwner(QString identity)
{
    return runOffThread(
        executor_, [store = &store_, identity = std::move(identity)] { store->claimLocalOwner(identity); });
}

QCoro::Task<bool> AsyncSecureSessionStore::hasLegacyAccountData(
    CoachingPolicyStore coachingPolicy, ProgressFocusStore progressFocus)
{
    return runOffThread(executor_,
        [store = &store_, coachingPolicy = std::move(coachingPolicy), progressFocus = std::move(progressFocus)] {
            // The two stores are moved in, and the store's answer becomes the task's bool.
            return store->hasLegacyAccountData(coachingPolicy, progressFocus);
        });
}

QCoro::Task<> AsyncSecureSessionStore::deleteAll()
{
    return runOffThread(executor_, [store = &store_] { store->deleteAll(); });
}

QCoro::Task<> AsyncSecureSessionStore::removeStagingLeftovers()
{
    // This is a static call, so the lambda captures nothing and uses no state of this object.
    return runOffThread(executor_, [] { SecureSessionStore::removeStagingLeftovers(); });
}

QCoro::Task<std::vector<std::filesystem::path>> AsyncSecureSessionStore::unacknowledgedLostKeyFolders()
{
    return runOffThread(executor_, [] { return SecureSessionStore::unacknowledgedLostKeyFolders(); });
}

QCoro::Task<> AsyncSecureSessionStore::acknowledgeLostKeyFolders(std::vector<std::filesystem::path> folders)
{
    // The folder list is moved into the lambda and handed to the static call.
    return runOffThread(
        executor_, [folders = std::move(folders)] { SecureSessionStore::acknowledgeLostKeyFolders(folders); });
}

QCoro::Task<> AsyncSecureSessionStore::clearForAccountSwitch(std::optional<QString> expectedOwner, QString newOwner)
{
    return runOffThread(
        executor_, [store = &store_, expectedOwner = std::move(expectedOwner), newOwner = std::move(newOwner)] {
            // expectedOwner may be none; it is passed on unchanged with the new owner.
            store->clearForAccountSwitch(expectedOwner, newOwner);
        });
}

QCoro::Task<bool> AsyncSecureSessionStore::deleteClosedAccount(QString ownerIdentity)
{
    return runOffThread(executor_, [store = &store_, ownerIdentity = std::move(ownerIdentity)] {
        return store->deleteClosedAccount(ownerIdentity);
    });
}

// Store is the SecureSessionStore alias above. The account ID and account are moved in, and the
// loaded state becomes the task's result.
QCoro::Task<ReviewSyncLocalState> AsyncSecureSessionStore::loadReviewSyncState(
    QString accountID, Store::SignedInAccount account)
{
    return runOffThread(executor_, [store = &store_, accountID = std::move(accountID), account = std::move(account)] {
        return store->loadReviewSyncState(accountID, account);
    });
}

QCoro::Task<> AsyncSecureSessionStore::saveReviewSyncState(ReviewSyncLocalState state, Store::SignedInAccount account)
{
    return runOffThread(executor_, [store = &store_, state = std::move(state), account = std::move(account)] {
        store->saveReviewSyncState(state, account);
    });
}

} // namespace Corvale
