#pragma once

#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/FakeShellAccount.h"
#include "Corvale/testing/TaskGate.h"
#include "Platform/qt/testing/FakeNetworkMonitor.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace Corvale::shell_testing {

// What a main window's root runs on: a real coordinator over the
// coordinator tests' fakes, a fake account whose restore the test can hold,
// a network whose reports the test makes (its debounce passes at once), and
// recorders for the account-deletion restore, review sync and the menu-bar
// item. Made and used on the test's thread.
class ShellEnvironment {
public:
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

    ShellEnvironment()
    {
        account.onRestore = [this] { steps << "restore"; };
    }

    ContentViewServices services()
    {
        return ContentViewServices {
            .coordinator = *coordinator,
            .account = account,
            .ownership = env.ownership,
            .network = network,
            .notifications = notifications,
            .restoreAccountDeletion = [this] { return restoreDeletion(); },
            .startReviewSync = [this](const QString& accountID) { syncStarts << accountID; },
            .installMenuBar = [this](AppCoordinator&) { ++menuBarInstalls; },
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
