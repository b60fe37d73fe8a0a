#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"
#include "Corvale/shell/MenuBarAction.h"
#include "Corvale/shell/MenuBarInputs.h"
#include "Corvale/shell/MenuBarMenuItem.h"
#include "Corvale/shell/MenuBarStatusIcon.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace Platform::qt {
class NotificationCenter;
}

namespace Corvale {

class BackendAccount;
class CaptureController;
class LocalDataOwnershipModel;
class MainWindowHandle;
class ReviewLibrary;
class WorkdaySession;

// The status item's brain: what its icon, tooltip and menu show and what its
// clicks and rows do, following the workday's state. The tray widget renders
// what it publishes and forwards the user's clicks here.
//
// Holds the workday's objects and the main window weakly and re-reads them on
// every use; the session's callback holds this controller weakly, so neither
// keeps the other alive. GUI thread only.
class MenuBarController final : public QObject {
    Q_OBJECT

public:
    // Ends the application by its normal path, on which the workday is
    // checkpointed.
    using QuitFunction = std::function<void()>;

    // `ownership` answers whether the local data is accessible to
    // `account`; the settings row posts on `notifications`. All must outlive
    // the controller. A null `quit` is QCoreApplication::exit(0).
    MenuBarController(LocalDataOwnershipModel& ownership, const BackendAccount& account,
        Platform::qt::NotificationCenter& notifications, QuitFunction quit = nullptr, QObject* parent = nullptr);
    ~MenuBarController() override;

    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    // Called each time the main window's content is shown: follows the
    // workday's `session`, `capture` and `library` from now on and refreshes
    // the icon. The session's state callback is set once per session;
    // calling again with the same one only refreshes.
    void install(WorkdaySession& session, CaptureController& capture, ReviewLibrary& library);
    // The window the status item brings back to the front; held weakly.
    void attach(MainWindowHandle* mainWindow);
    // What "退出Corvale" runs from now on: the application's quit, which may
    // ask before it loses turns.
    void setQuit(QuitFunction quit) { quit_ = std::move(quit); }

    // What the status item reads right now; none once the workday is gone.
    std::optional<MenuBarInputs> inputs() const;
    // None once the workday is gone: the item keeps what it shows.
    std::optional<MenuBarStatusIcon> statusIcon() const;
    // The menu as it should look right now.
    std::vector<MenuBarMenuItem> menuRows() const;

    // A menu row was chosen. Capture operations start on a later turn of the
    // event loop; everything else happens before this returns.
    void perform(MenuBarAction action);
    // A left click on the item: the primary action of the workday state.
    void statusItemClicked();

Q_SIGNALS:
    // The icon and tooltip are to be redrawn from statusIcon(): at install()
    // and on every assignment of the session's workday state.
    void iconChanged();
    // The menu is to be rebuilt from menuRows(): whenever the icon is
    // refreshed and whenever something else the rows read changes.
    void menuChanged();

private:
    using Operation = QCoro::Task<> (CaptureController::*)();

    void wire(WorkdaySession& session, CaptureController& capture);
    bool followsWorkday() const;
    void refreshIcon();
    void performPrimaryAction();
    void openMain(const ReviewLibraryPage& page);
    void finishAndReview();
    void openSettings();
    void startOperation(Operation operation);
    bool localDataAccessible() const;
    static QCoro::Task<> runOperation(QPointer<CaptureController> capture, Operation operation);

    LocalDataOwnershipModel& ownership_;
    const BackendAccount& account_;
    Platform::qt::NotificationCenter& notifications_;
    QuitFunction quit_;
    QPointer<WorkdaySession> session_;
    QPointer<CaptureController> capture_;
    QPointer<ReviewLibrary> library_;
    QPointer<MainWindowHandle> mainWindow_;
    // The connections to the followed workday's signals, dropped when
    // another workday is installed.
    std::vector<QMetaObject::Connection> workdayConnections_;
};

} // namespace Corvale
