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

AsyncSecureSessionStore::AsyncSecureSessionStore(Platform::qt::Executor& executor) : executor_(executor) {}

QCoro::Task<> AsyncSecureSessionStore::save(PersistedWorkdaySession session)
{
    return runOffThread(executor_, [session = std::move(session)] { Store::save(session); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::mostRecent()
{
    return runOffThread(executor_, [] { return Store::mostRecent(); });
}

QCoro::Task<std::vector<PersistedWorkdaySession>> AsyncSecureSessionStore::allSessions()
{
    return runOffThread(executor_, [] { return Store::allSessions(); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::session(Platform::Uuid id)
{
    return runOffThread(executor_, [id] { return Store::session(id); });
}

QCoro::Task<std::optional<PersistedWorkdaySession>> AsyncSecureSessionStore::mostRecentRecoverable()
{
    return runOffThread(executor_, [] { return Store::mostRecentRecoverable(); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteSession(Platform::Uuid id)
{
    return runOffThread(executor_, [id] { Store::deleteSession(id); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteToday()
{
    return runOffThread(executor_, [] { Store::deleteToday(); });
}

QCoro::Task<> AsyncSecureSessionStore::saveReview(ReviewArchive archive)
{
    return runOffThread(executor_, [archive = std::move(archive)] { Store::saveReview(archive); });
}

QCoro::Task<std::vector<ReviewArchive>> AsyncSecureSessionStore::allReviews()
{
    return runOffThread(executor_, [] { return Store::allReviews(); });
}

QCoro::Task<std::optional<ReviewArchive>> AsyncSecureSessionStore::review(Platform::Uuid id)
{
    return runOffThread(executor_, [id] { return Store::review(id); });
}

QCoro::Task<> AsyncSecureSessionStore::deleteReview(Platform::Uuid id)
{
    return runOffThread(executor_, [id] { Store::deleteReview(id); });
}

QCoro::Task<ReviewArchive> AsyncSecureSessionStore::importBackendReview(BackendCoachingResult result,
    BackendReviewImportContext context, BackendEnvironment environment, QString provider, bool localOnly,
    QString modelLabel, Platform::json::Date completedAt, std::optional<std::int64_t> analyzedSegmentCount)
{
    return runOffThread(executor_,
        [result = std::move(result), context = std::move(context), environment = std::move(environment),
            provider = std::move(provider), localOnly, modelLabel = std::move(modelLabel), completedAt,
            analyzedSegmentCount] {
            return Store::importBackendReview(
                result, context, environment, provider, localOnly, modelLabel, completedAt, analyzedSegmentCount);
        });
}

QCoro::Task<std::optional<QString>> AsyncSecureSessionStore::localOwnerAccountID()
{
    return runOffThread(executor_, [] { return Store::localOwnerAccountID(); });
}

QCoro::Task<> AsyncSecureSessionStore::claimLocalOwner(QString identity)
{
    return runOffThread(executor_, [identity = std::move(identity)] { Store::claimLocalOwner(identity); });
}

QCoro::Task<bool> AsyncSecureSessionStore::hasLegacyAccountData(
    CoachingPolicyStore coachingPolicy, ProgressFocusStore progressFocus)
{
    return runOffThread(executor_,
        [coachingPolicy = std::move(coachingPolicy), progressFocus = std::move(progressFocus)] {
            return Store::hasLegacyAccountData(coachingPolicy, progressFocus);
        });
}

QCoro::Task<> AsyncSecureSessionStore::deleteAll()
{
    return runOffThread(executor_, [] { Store::deleteAll(); });
}

QCoro::Task<> AsyncSecureSessionStore::clearForAccountSwitch(std::optional<QString> expectedOwner, QString newOwner)
{
    return runOffThread(executor_, [expectedOwner = std::move(expectedOwner), newOwner = std::move(newOwner)] {
        Store::clearForAccountSwitch(expectedOwner, newOwner);
    });
}

QCoro::Task<bool> AsyncSecureSessionStore::deleteClosedAccount(QString ownerIdentity)
{
    return runOffThread(
        executor_, [ownerIdentity = std::move(ownerIdentity)] { return Store::deleteClosedAccount(ownerIdentity); });
}

QCoro::Task<ReviewSyncLocalState> AsyncSecureSessionStore::loadReviewSyncState(QString accountID)
{
    return runOffThread(executor_, [accountID = std::move(accountID), account = Store::SignedInAccount::current()] {
        return Store::loadReviewSyncState(accountID, account);
    });
}

QCoro::Task<> AsyncSecureSessionStore::saveReviewSyncState(ReviewSyncLocalState state)
{
    return runOffThread(executor_, [state = std::move(state), account = Store::SignedInAccount::current()] {
        Store::saveReviewSyncState(state, account);
    });
}

} // namespace Corvale
