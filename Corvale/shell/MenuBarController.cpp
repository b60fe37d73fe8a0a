#include "Corvale/shell/MenuBarController.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/MainWindowHandle.h"
#include "Corvale/shell/MenuBarMenuModel.h"
#include "Corvale/shell/MenuBarPrimaryAction.h"
#include "Corvale/shell/ShellNotifications.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"

#include "Platform/qt/NotificationCenter.h"

#include <QCoreApplication>

namespace Corvale {

MenuBarController::MenuBarController(LocalDataOwnershipModel& ownership, const BackendAccount& account,
    Platform::qt::NotificationCenter& notifications, QuitFunction quit, QObject* parent)
    : QObject(parent)
    , ownership_(ownership)
    , account_(account)
    , notifications_(notifications)
    // exit, not quit: Qt's quit first asks every window to close and gives
    // up when one refuses, as the recovery question does.
    , quit_(quit ? std::move(quit) : QuitFunction([] { QCoreApplication::exit(0); }))
{
    // Whether the data is accessible enables "继续转写" and decides what a
    // click does.
    connect(&ownership_, &LocalDataOwnershipModel::statusChanged, this, &MenuBarController::menuChanged);
    connect(&ownership_, &LocalDataOwnershipModel::ownerChanged, this, &MenuBarController::menuChanged);
}

MenuBarController::~MenuBarController() = default;

void MenuBarController::install(AppCoordinator& coordinator)
{
    // Every showing of the main window calls this; only a coordinator not yet
    // followed gets the callback, so a later coordinator is followed too
    // instead of leaving the icon frozen on the state of the first.
    if (coordinator_ != &coordinator) {
        coordinator_ = &coordinator;
        wire(coordinator);
    }
    refreshIcon();
}

void MenuBarController::attach(MainWindowHandle* mainWindow)
{
    mainWindow_ = mainWindow;
}

void MenuBarController::wire(AppCoordinator& coordinator)
{
    for (const auto& connection : coordinatorConnections_) {
        disconnect(connection);
    }
    coordinatorConnections_.clear();

    coordinator.setMenuBarStateDidChange([self = QPointer<MenuBarController>(this)] {
        if (self) {
            self->refreshIcon();
        }
    });

    // The rows also read what can change without a workday state assignment;
    // a tray host may show the menu before it asks for a rebuild, so the menu
    // is kept current instead of only rebuilt when opened. Gone, the
    // coordinator leaves only the fixed rows.
    const auto rowsChanged = [this] { Q_EMIT menuChanged(); };
    coordinatorConnections_ = {
        connect(&coordinator.session(), &WorkdaySession::statusTextChanged, this, rowsChanged),
        connect(&coordinator.capture(), &CaptureController::canStartChanged, this, rowsChanged),
        connect(&coordinator.session(), &WorkdaySession::isPreparingCaptureChanged, this, rowsChanged),
        connect(&coordinator.session(), &WorkdaySession::isFinalizingCaptureChanged, this, rowsChanged),
        connect(&coordinator, &QObject::destroyed, this, rowsChanged),
    };
}

std::optional<MenuBarInputs> MenuBarController::inputs() const
{
    if (!coordinator_) {
        return std::nullopt;
    }
    const AppCoordinator& coordinator = *coordinator_;
    return MenuBarInputs {
        .workdayState = coordinator.workdayState(),
        .statusText = coordinator.statusText(),
        .menuBarSymbol = coordinator.menuBarSymbol(),
        .canStart = coordinator.canStart(),
        .isPreparingCapture = coordinator.isPreparingCapture(),
        .isFinalizingCapture = coordinator.isFinalizingCapture(),
        .localDataAccessible = localDataAccessible(),
    };
}

std::optional<MenuBarStatusIcon> MenuBarController::statusIcon() const
{
    return MenuBarStatusIcon::from(inputs());
}

std::vector<MenuBarMenuItem> MenuBarController::menuRows() const
{
    return MenuBarMenuModel::rows(inputs());
}

void MenuBarController::perform(MenuBarAction action)
{
    switch (action) {
    case MenuBarAction::none:
        return;
    case MenuBarAction::runPrimaryAction:
        performPrimaryAction();
        return;
    case MenuBarAction::openWorkday:
        openMain(ReviewLibraryPage::workday());
        return;
    case MenuBarAction::openHistory:
        openMain(ReviewLibraryPage::history());
        return;
    case MenuBarAction::openProgress:
        openMain(ReviewLibraryPage::progress());
        return;
    case MenuBarAction::openHighlights:
        openMain(ReviewLibraryPage::highlights());
        return;
    case MenuBarAction::openSearch:
        openMain(ReviewLibraryPage::search());
        return;
    case MenuBarAction::openAccount:
        openMain(ReviewLibraryPage::account());
        return;
    case MenuBarAction::finishAndReview:
        finishAndReview();
        return;
    case MenuBarAction::openSettings:
        openSettings();
        return;
    case MenuBarAction::quit:
        quit_();
        return;
    }
}

void MenuBarController::statusItemClicked()
{
    performPrimaryAction();
}

void MenuBarController::refreshIcon()
{
    if (!coordinator_) {
        return;
    }
    Q_EMIT iconChanged();
    Q_EMIT menuChanged();
}

void MenuBarController::performPrimaryAction()
{
    using Kind = MenuBarPrimaryAction::Kind;
    switch (MenuBarPrimaryAction::of(inputs())) {
    case Kind::nothing:
        return;
    case Kind::openAccount:
        openMain(ReviewLibraryPage::account());
        return;
    case Kind::start:
        startOperation(&AppCoordinator::start);
        return;
    case Kind::pause:
        startOperation(&AppCoordinator::pause);
        return;
    case Kind::resume:
        startOperation(&AppCoordinator::resume);
        return;
    case Kind::openWorkday:
        openMain(ReviewLibraryPage::workday());
        return;
    }
}

void MenuBarController::openMain(const ReviewLibraryPage& page)
{
    if (coordinator_) {
        coordinator_->reviewLibrary().openPage(page);
    }
    // Bringing the window forward activates it; without a window there is
    // nothing on this platform to activate.
    if (mainWindow_) {
        mainWindow_->bringToFront();
    }
}

void MenuBarController::finishAndReview()
{
    const auto current = inputs();
    if (!current) {
        return;
    }
    openMain(ReviewLibraryPage::workday());
    if (MenuBarPrimaryAction::finishAndReviewStartsFinish(current)) {
        startOperation(&AppCoordinator::finish);
    }
}

void MenuBarController::openSettings()
{
    // The Settings window brings itself forward when the main window opens
    // it; an application has no activation of its own here.
    notifications_.post(corvaleOpenSettings);
}

void MenuBarController::startOperation(Operation operation)
{
    if (!coordinator_) {
        return;
    }
    // The coordinator is the context: the operation no longer starts once it
    // is gone, whatever becomes of this controller.
    startShellTask(coordinator_, [coordinator = coordinator_, operation] {
        return runOperation(coordinator, operation);
    });
}

bool MenuBarController::localDataAccessible() const
{
    return ownership_.canAccess(account_);
}

QCoro::Task<> MenuBarController::runOperation(QPointer<AppCoordinator> coordinator, Operation operation)
{
    if (!coordinator) {
        co_return;
    }
    QCoro::Task<> running = ((*coordinator).*operation)();
    co_await std::move(running);
}

} // namespace Corvale
