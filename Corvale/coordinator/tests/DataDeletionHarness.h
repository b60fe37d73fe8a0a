#pragma once

#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/coordinator/ClosedAccountCleanupList.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TaskGate.h"
#include "Platform/LocalCalendar.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace Corvale::coordinator_testing {

// A coordinator whose review sync, closed-account journal, diagnostic log
// and clipboard are recorders a test can make fail, over the environment's
// private data home.
class DataDeletionWorkday {
public:
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;

    std::optional<QString> localAccountID;
    // Every queued sync deletion: the review ids and the account.
    std::vector<std::pair<std::vector<Platform::Uuid>, QString>> syncDeletions;
    QStringList closedSyncAccounts;
    // Runs when review sync is told of the closed account: after the owner
    // was read, before the local data is deleted.
    std::function<void()> onReviewSyncAccountClosed;
    int syncResets = 0;
    // The user ids whose journal the clean-up deleted.
    QStringList deletedJournals;
    bool journalDeletionFails = false;
    // When set, journal deletions wait for it.
    testing::TaskGate* journalGate = nullptr;
    bool diagnosticLogClearFails = false;
    int diagnosticLogClears = 0;
    QStringList copied;

    // "Today" follows the calendar, so the day's tests run at noon of a fixed
    // day in this machine's zone, never at the wall clock's time, which may
    // be minutes after midnight. The store purges and deletes by the same
    // clock.
    DataDeletionWorkday()
    {
        const auto fixedDay = Platform::json::decodeDate(803'217'600); // 15 June 2026, 12:00 UTC
        environment.clock.set(*Platform::LocalCalendar::current().startOfDay(fixedDay) + std::chrono::hours(12));
    }
    DataDeletionWorkday(const DataDeletionWorkday&) = delete;
    DataDeletionWorkday& operator=(const DataDeletionWorkday&) = delete;

    AppCoordinator& launch()
    {
        AppCoordinatorServices services = environment.services();
        services.localAccountID = [this] { return localAccountID; };
        services.enqueueReviewSyncDeletion = [this](std::vector<Platform::Uuid> ids, QString accountID) {
            syncDeletions.emplace_back(std::move(ids), std::move(accountID));
        };
        services.reviewSyncAccountClosed = [this](QString accountID) {
            closedSyncAccounts.append(accountID);
            if (onReviewSyncAccountClosed) {
                onReviewSyncAccountClosed();
            }
        };
        services.stopReviewSyncForLocalReset = [this] { ++syncResets; };
        services.deleteClosedAccountJournal = [this](QString userID) -> QCoro::Task<> {
            if (journalGate) {
                co_await journalGate->wait();
            }
            if (journalDeletionFails) {
                throw std::runtime_error("The journal folder cannot be written.");
            }
            deletedJournals.append(userID);
        };
        services.clearDiagnosticLog = [this] {
            ++diagnosticLogClears;
            if (diagnosticLogClearFails) {
                throw std::runtime_error("The log cannot be removed.");
            }
        };
        services.copyToPasteboard = [this](QString text) { copied.append(text); };
        coordinator = std::make_unique<AppCoordinator>(std::move(services));
        runTask(untilStarted(*coordinator));
        return *coordinator;
    }

    // A workday that started at `startedAt` and is paused with two turns.
    void openPausedWorkday(Platform::json::Date startedAt)
    {
        AppCoordinatorTestAccess::openSession(*coordinator, startedAt, makeTurns(2, startedAt));
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    }

    std::set<QString> pendingCleanups() const { return ClosedAccountCleanupList::load(environment.defaults); }

    // Puts a plain file where the store's folder is, so every store
    // operation fails (permissions would not stop a root user); returns what
    // puts the folder back.
    static std::function<void()> blockStore()
    {
        const std::filesystem::path folder = SecureSessionStore::directory();
        const std::filesystem::path aside = folder.string() + ".aside";
        std::filesystem::rename(folder, aside);
        std::ofstream(folder) << "not a folder";
        return [folder, aside] {
            std::filesystem::remove(folder);
            std::filesystem::rename(aside, folder);
        };
    }

    std::size_t sessionFileCount() const { return environment.sealed.allSessions().size(); }
};

// Every account's journal holds a cloud review that never got a task.
class UnresolvedJournalStorage final : public BackendReviewStorage {
public:
    QCoro::Task<BackendReviewJournal> load(QString userID) override
    {
        BackendReviewJournal journal;
        journal.pending = BackendPendingReview { userID, QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964AA"),
            Platform::SystemClock::shared().now(), { BackendSegment { "S1", "We should align on the goal first." } } };
        co_return journal;
    }
    QCoro::Task<> save(BackendReviewJournal, QString) override { co_return; }
};

// A production cloud review model, signed in, whose last review still needs
// resolution; it never reaches the network.
inline std::shared_ptr<BackendMainReviewModel> reviewModelAwaitingResolution()
{
    auto credentials = std::make_shared<Corvale::testing::FakeCredentialStore>();
    credentials->stored = BackendCredential { "user_1", "session-token" };
    auto client = std::make_shared<BackendClient>(Corvale::testing::executors().io,
        Corvale::testing::LoopbackBackend::environment(), credentials,
        [](const Platform::net::HttpRequest&, const Platform::CancellationToken&) -> Platform::net::HttpResponse {
            throw std::runtime_error("Offline in tests.");
        });
    BackendReviewRunner::Options options;
    options.storageExecutor = &Corvale::testing::executors().storage;
    options.reviewStore = &Corvale::testing::asyncSealedStore();
    auto model = std::make_shared<BackendMainReviewModel>(
        std::move(client), std::make_shared<UnresolvedJournalStorage>(), std::move(options));
    runTask(model->inspect());
    return model;
}

// A sealed session started at `startedAt`, last saved a minute later.
inline PersistedWorkdaySession storeSessionStartedAt(
    const SecureSessionStore& store, Platform::json::Date startedAt, PersistedSessionStage stage)
{
    PersistedWorkdaySession session(
        Platform::Uuid::random(), startedAt, startedAt + std::chrono::minutes(1), makeTurns(2, startedAt), stage, {});
    store.save(session);
    return session;
}

inline ReviewArchive archiveOfWorkday(Platform::json::Date workdayStartedAt)
{
    return ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(), workdayStartedAt,
        workdayStartedAt + std::chrono::minutes(30), QStringLiteral("本机初步分析"), QStringLiteral("本机筛选"), 0, 0,
        {}, {}, {}, 3, std::nullopt, {}, std::nullopt);
}

} // namespace Corvale::coordinator_testing
