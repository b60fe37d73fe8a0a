#pragma once

#include "Corvale/testing/CoordinatorHarness.h"

#include "Corvale/model/ReviewSyncMutation.h"
#include "Corvale/testing/SealedStore.h"
#include "Platform/keychain/KeychainError.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace Corvale {

// The coordinator's private outcome operations, for tests.
struct AppCoordinatorOutcomesTestAccess {
    static QCoro::Task<bool> archiveCurrentReview(AppCoordinator& coordinator)
    {
        return coordinator.outcomes_.archiveCurrentReview(coordinator.reviewRun_.reviewCandidateCount());
    }
    static QCoro::Task<bool> acceptBackendOutcome(
        AppCoordinator& coordinator, BackendReviewRunOutcome outcome, bool presentCurrent)
    {
        return coordinator.outcomes_.acceptBackendOutcome(
            std::move(outcome), [presentCurrent] { return presentCurrent; });
    }
    static const std::vector<CoachingIssue>& rankedReviewCandidates(const AppCoordinator& coordinator)
    {
        return coordinator.reviewLibrary_.rankedReviewCandidates();
    }
    static const std::set<Platform::Uuid>& dismissedReviewIssueIDs(const AppCoordinator& coordinator)
    {
        return coordinator.reviewLibrary_.dismissedReviewIssueIDs();
    }
};

} // namespace Corvale

namespace Corvale::coordinator_testing {

// One change handed to review sync.
struct QueuedSync {
    ReviewSyncMutation mutation;
    QString accountID;
};

// A coordinator environment whose review-sync queue and account refreshes
// the test sees. The local data belongs to `ownerAccountID` once
// signIn() ran; before, nobody is signed in and no backend is configured.
class OutcomesEnvironment : public CoordinatorEnvironment {
public:
    std::vector<QueuedSync> queued;
    std::optional<QString> localAccount;
    int accountRestores = 0;
    // Called as each change is queued, before it is stored.
    std::function<void(const ReviewSyncMutation&)> onQueue;

    AppCoordinatorServices outcomeServices()
    {
        AppCoordinatorServices result = services();
        result.localAccountID = [this] { return localAccount; };
        result.enqueueReviewSync
            = [this](ReviewSyncMutation mutation, QString accountID, std::weak_ptr<ReviewSyncCoordinator>) {
                  if (onQueue) {
                      onQueue(mutation);
                  }
                  queued.push_back(QueuedSync { std::move(mutation), std::move(accountID) });
              };
        result.restoreAccount = [this]() -> QCoro::Task<> {
            ++accountRestores;
            co_return;
        };
        return result;
    }

    std::unique_ptr<AppCoordinator> launchWithSync()
    {
        auto coordinator = std::make_unique<AppCoordinator>(outcomeServices());
        runTask(untilStarted(*coordinator));
        return coordinator;
    }

    // `accountID` is signed in on production and owns the local data.
    void signIn(const QString& accountID)
    {
        const QString owner = QStringLiteral("production_") + accountID;
        Corvale::testing::sealedStore().claimLocalOwner(owner);
        account = FakeAccountModel::signedInAs(accountID);
        ownership.ownerRecordChanged(owner);
        localAccount = accountID;
    }

    // Another account signs in; the local data stays the first one's.
    void switchAccount(const QString& accountID)
    {
        account = FakeAccountModel::signedInAs(accountID);
        localAccount = accountID;
        accountChanged();
    }

    // Sealing fails until allowed again.
    void failSealing(bool failing = true)
    {
        keychain.store().setFailure(
            failing ? std::optional(Platform::keychain::KeychainError::Kind::interactionNotAllowed) : std::nullopt);
    }

    // Later calls of newEvents() answer only what is recorded from now on.
    void markEvents() { eventMark_ = coordinatorEvents().size(); }
    QStringList newEvents() const { return coordinatorEvents().mid(eventMark_); }

    QStringList queuedKinds() const
    {
        QStringList kinds;
        for (const QueuedSync& sync : queued) {
            kinds.append(sync.mutation.kind);
        }
        return kinds;
    }

private:
    qsizetype eventMark_ = 0;
};

inline CoachingIssue makeIssue(IssueType type, QString title = QStringLiteral("Issue"))
{
    return CoachingIssue(Platform::Uuid::random(), type, std::move(title), QStringLiteral("What happened."),
        QStringLiteral("Why it matters."), QStringLiteral("A better version."), QStringLiteral("Practice focus."),
        QStringLiteral("The evidence."));
}

// A snapshot that counts as comparable, or one that does not.
inline ProgressSnapshot makeSnapshot(bool comparable, std::vector<IssueType> types = {})
{
    ProgressSnapshot snapshot;
    snapshot.turnCount = comparable ? 6 : 2;
    snapshot.wordCount = comparable ? 120 : 10;
    snapshot.issueTypes = std::move(types);
    return snapshot;
}

// An archive reviewed `reviewedAt`, not yet stored anywhere.
inline ReviewArchive makeArchive(Platform::json::Date reviewedAt, std::vector<CoachingIssue> issues,
    std::optional<ProgressSnapshot> snapshot = std::nullopt, std::optional<IssueType> focus = std::nullopt,
    Platform::Uuid sessionID = Platform::Uuid::random(), std::int64_t visibleLimit = 3)
{
    const auto candidateCount = static_cast<std::int64_t>(issues.size());
    return ReviewArchive(Platform::Uuid::random(), sessionID, reviewedAt - std::chrono::hours(3), reviewedAt,
        QStringLiteral("本机初步分析"), QStringLiteral("本机筛选"), candidateCount, 1, std::move(issues), {}, {},
        visibleLimit, std::move(snapshot), {}, focus);
}

// Seals `archives` into the store, as an earlier run or an import left them.
inline void storeArchives(const std::vector<ReviewArchive>& archives)
{
    for (const ReviewArchive& archive : archives) {
        Corvale::testing::sealedStore().saveReview(archive);
    }
}

inline std::vector<Platform::Uuid> historyIDs(const AppCoordinator& coordinator)
{
    std::vector<Platform::Uuid> ids;
    for (const ReviewArchive& archive : coordinator.reviewHistory()) {
        ids.push_back(archive.id());
    }
    return ids;
}

inline std::vector<Platform::Uuid> issueIDs(const std::vector<CoachingIssue>& issues)
{
    std::vector<Platform::Uuid> ids;
    for (const CoachingIssue& issue : issues) {
        ids.push_back(issue.id);
    }
    return ids;
}

} // namespace Corvale::coordinator_testing
