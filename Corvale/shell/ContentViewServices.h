#pragma once

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/shell/NetworkRecovery.h"
#include "Corvale/shell/ShellAccount.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Platform/Clock.h"
#include "Platform/qt/NotificationCenter.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace Corvale {

// What a main window's root reads and drives: the process-wide models, all
// owned by the composition root and outliving every window.
struct ContentViewServices {
    AppCoordinator& coordinator;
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
    // Starts review sync for the account with the coordinator's library
    // (the sync model declines when sync is off or already running).
    std::function<void(const QString& accountID)> startReviewSync;
    // Hands the coordinator to the menu-bar item; every time the window is
    // shown.
    std::function<void(AppCoordinator&)> installMenuBar;
    // What the screens' countdowns and waits are measured against.
    const Platform::Clock& clock;
    // The software-update service the window configures when shown and
    // lets resume a held-back install or check after a network recovery;
    // none: no updates (tests that do not look at them).
    AppUpdateService* updates = nullptr;
};

} // namespace Corvale
