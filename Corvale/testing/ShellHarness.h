#pragma once

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/cloud-review/ReviewSyncAccountModel.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/NetworkRecovery.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/FakeShellAccount.h"
#include "Corvale/testing/TaskGate.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/qt/NotificationCenter.h"
#include "Platform/qt/testing/FakeNetworkMonitor.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace Corvale::shell_testing {

// What a main window's root runs on: a real coordinator over the
// coordinator tests' fakes, a fake account whose restore the test can hold,
// a network whose reports the test makes (its debounce passes at once), and
// recorders for the account-deletion restore, review sync and the menu-bar
// item. The account screens render real account, deletion and review-sync
// models on the coordinator's manual clock; without a client they have no
// backend. Made and used on the test's thread.
class ShellEnvironment {
public:
    // Makes one client for each account model; all must share one session
    // store.
    using ClientFactory = std::function<std::unique_ptr<BackendClient>()>;

    explicit ShellEnvironment(const ClientFactory& makeClient = nullptr)
        : accountModel(makeClient ? makeClient() : nullptr, env.clock, cooldown, testing::executors().storage,
            env.stores.accountTerms)
        , accountDeletion(makeClient ? makeClient() : nullptr, deletionCheckpoints, accountModel, env.clock, cooldown)
    {
        account.onRestore = [this] { steps << "restore"; };
    }

    coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    FakeShellAccount account { env.account };
    std::shared_ptr<Platform::qt::FakeNetworkMonitor::State> monitor
        = std::make_shared<Platform::qt::FakeNetworkMonitor::State>();
    NetworkRecovery network { [state = monitor] { return std::make_unique<Platform::qt::FakeNetworkMonitor>(state); },
        [](std::chrono::milliseconds, Platform::CancellationToken) -> QCoro::Task<> { co_return; } };
    Platform::qt::NotificationCenter notifications;
    // What the runs did, in order: "deletion", "restore".
    QStringList steps;
    testing::TaskGate* deletionGate = nullptr;
    QStringList syncStarts;
    int menuBarInstalls = 0;

    VerificationCodeCooldown cooldown;
    std::shared_ptr<testing::FakeCredentialStore> deletionCheckpoints
        = std::make_shared<testing::FakeCredentialStore>();
    account::BackendAccountModel accountModel;
    AccountDeletionModel accountDeletion;
    ReviewSyncAccountModel reviewSyncAccount { accountModel, env.ownership, env.keychain.shared(),
        testing::executors().io };
    ReviewSyncModel reviewSync { reviewSyncAccount, testing::executors().storage, env.sealed, env.stores.defaults,
        env.stores.feedback, env.clock };

    ContentViewServices services()
    {
        return ContentViewServices {
            .workday = coordinator->objects(),
            .account = account,
            .accountModel = accountModel,
            .accountDeletion = accountDeletion,
            .reviewSync = reviewSync,
            .ownership = env.ownership,
            .stores = env.stores,
            .network = network,
            .notifications = notifications,
            .restoreAccountDeletion = [this] { return restoreDeletion(); },
            .startReviewSync = [this](const QString& accountID) { syncStarts << accountID; },
            .installMenuBar = [this](WorkdayObjects) { ++menuBarInstalls; },
            .clock = env.clock,
        };
    }

    // The network goes away and comes back.
    void recoverNetwork()
    {
        monitor->handler(false);
        monitor->handler(true);
        testing::settle();
    }

    void signIn(const QString& accountID)
    {
        env.account = FakeAccountModel::signedInAs(accountID);
        Q_EMIT account.changed();
    }

private:
    QCoro::Task<> restoreDeletion()
    {
        steps << "deletion";
        if (testing::TaskGate* gate = deletionGate) {
            co_await gate->wait();
        }
    }
};

} // namespace Corvale::shell_testing
