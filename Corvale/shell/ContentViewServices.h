#pragma once

#include "Corvale/coordinator/WorkdayObjects.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace Platform {
class Clock;
}

namespace Platform::qt {
class NotificationCenter;
}

namespace Corvale {

namespace account {
class BackendAccountModel;
}

class AccountDeletionModel;
class AppUpdateService;
class LocalDataOwnershipModel;
class NetworkRecovery;
class ReviewSyncModel;
class ShellAccount;
struct AppStores;

// What a main window's root reads and drives: the process-wide models, all
// owned by the composition root and outliving every window.
struct ContentViewServices {
    // The workday's objects, for the pages that show them.
    WorkdayObjects workday;
    ShellAccount& account;
    // What the account page, the sign-in gate and the deletion sheet render
    // and drive.
    account::BackendAccountModel& accountModel;
    AccountDeletionModel& accountDeletion;
    ReviewSyncModel& reviewSync;
    LocalDataOwnershipModel& ownership;
    // The stores of the application's user-defaults suite.
    AppStores& stores;
    NetworkRecovery& network;
    // Where the menu-bar item asks for the Settings window.
    Platform::qt::NotificationCenter& notifications;
    // Reloads and resolves an interrupted account deletion; never throws.
    std::function<QCoro::Task<>()> restoreAccountDeletion;
    // Starts review sync for the account with the workday's library (the
    // sync model declines when sync is off or already running).
    std::function<void(const QString& accountID)> startReviewSync;
    // Hands the workday's objects to the menu-bar item; every time the
    // window is shown.
    std::function<void(WorkdayObjects)> installMenuBar;
    // What the screens' countdowns and waits are measured against.
    const Platform::Clock& clock;
    // The software-update service the window configures when shown and
    // lets resume a held-back install or check after a network recovery;
    // none: no updates (tests that do not look at them).
    AppUpdateService* updates = nullptr;
};

} // namespace Corvale
