#include "Corvale/shell/MenuBarController.h"

#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/WorkdaySession.h"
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

void MenuBarController::install(WorkdaySession& session, CaptureController& capture, ReviewLibrary& library)
{
    // Every showing of the main window calls this; only a workday not yet
    // followed gets the callback, so a later one is followed too instead of
    // leaving the icon frozen on the state of the first.
    if (session_ != &session) {
        session_ = &session;
        capture_ = &capture;
        library_ = &library;
        wire(session, capture);
    }
    refreshIcon();
}

void MenuBarController::attach(MainWindowHandle* mainWindow)
{
    mainWindow_ = mainWindow;
}

void MenuBarController::wire(WorkdaySession& session, CaptureController& capture)
{
    for (const auto& connection : workdayConnections_) {
        disconnect(connection);
    }
    workdayConnections_.clear();

    session.setMenuBarStateDidChange([self = QPointer<MenuBarController>(this)] {
        if (self) {
            self->refreshIcon();
        }
    });

    // The rows also read what can change without a workday state assignment;
    // a tray host may show the menu before it asks for a rebuild, so the menu
    // is kept current instead of only rebuilt when opened. Gone, the
    // workday leaves only the fixed rows.
    const auto rowsChanged = [this] { Q_EMIT menuChanged(); };
    workdayConnections_ = {
        connect(&session, &WorkdaySession::statusTextChanged, this, rowsChanged),
        connect(&capture, &CaptureController::canStartChanged, this, rowsChanged),
        connect(&session, &WorkdaySession::isPreparingCaptureChanged, this, rowsChanged),
        connect(&session, &WorkdaySession::isFinalizingCaptureChanged, this, rowsChanged),
        connect(&session, &QObject::destroyed, this, rowsChanged),
    };
}

std::optional<MenuBarInputs> MenuBarController::inputs() const
{
    if (!followsWorkday()) {
        return std::nullopt;
    }
    return MenuBarInputs {
        .workdayState = session_->workdayState(),
        .statusText = session_->statusText(),
        .menuBarSymbol = session_->menuBarSymbol(),
        .canStart = capture_->canStart(),
        .isPreparingCapture = session_->isPreparingCapture(),
        .isFinalizingCapture = session_->isFinalizingCapture(),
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
    if (!followsWorkday()) {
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
        startOperation(&CaptureController::start);
        return;
    case Kind::pause:
        startOperation(&CaptureController::pause);
        return;
    case Kind::resume:
        startOperation(&CaptureController::resume);
        return;
    case Kind::openWorkday:
        openMain(ReviewLibraryPage::workday());
        return;
    }
}

void MenuBarController::openMain(const ReviewLibraryPage& page)
{
    if (followsWorkday()) {
        library_->openPage(page);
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
        startOperation(&CaptureController::finish);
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
    if (!followsWorkday()) {
        return;
    }
    // Capture is the context: the operation no longer starts once it is
    // gone, whatever becomes of this controller.
    startShellTask(capture_, [capture = capture_, operation] { return runOperation(capture, operation); });
}

// The three objects belong to one workday and go together.
bool MenuBarController::followsWorkday() const
{
    return session_ && capture_ && library_;
}

bool MenuBarController::localDataAccessible() const
{
    return ownership_.canAccess(account_);
}

QCoro::Task<> MenuBarController::runOperation(QPointer<CaptureController> capture, Operation operation)
{
    if (!capture) {
        co_return;
    }
    QCoro::Task<> running = ((*capture).*operation)();
    co_await std::move(running);
}

} // namespace Corvale
