#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

namespace Corvale {

class MenuBarController;

// The status item in the desktop's system tray: its icon, tooltip and menu
// come from the controller, its clicks and rows go back to it. A left click
// runs the primary action; the tray's context menu is the state menu. Where a
// tray host never reports a left click, the menu's primary-action rows reach
// the same action.
//
// The item appears with its first icon, once the controller follows a
// workday. Without a system tray (some desktops have none) nothing is
// shown, but the menu is still kept, so that it can be shown or grabbed. GUI
// thread only.
class MenuBarStatusItem final : public QObject {
    Q_OBJECT

public:
    // The image of a system symbol name ("waveform.circle").
    using IconProvider = std::function<QIcon(const QString& symbolName)>;

    // `controller` should outlive this item; once it is gone, the item keeps
    // what it shows and its rows do nothing.
    MenuBarStatusItem(MenuBarController& controller, IconProvider iconFor, QObject* parent = nullptr);
    ~MenuBarStatusItem() override;

    MenuBarStatusItem(const MenuBarStatusItem&) = delete;
    MenuBarStatusItem& operator=(const MenuBarStatusItem&) = delete;

    // Whether the item is shown in a system tray. The main window hides on
    // close only while it is, so that it can be brought back from here.
    bool isAvailable() const noexcept { return available_; }

    // The state menu, as last built; owned by this item.
    QMenu& menu() const noexcept { return *menu_; }
    // The tray icon, shown or not; owned by this item.
    QSystemTrayIcon& trayIcon() const noexcept { return *tray_; }

    // Rebuilds the menu from the controller's rows now.
    void rebuildMenu();

private:
    void scheduleRebuild();
    void refreshIcon();
    void activated(QSystemTrayIcon::ActivationReason reason);

    QPointer<MenuBarController> controller_;
    IconProvider iconFor_;
    bool available_ = false;
    bool rebuildScheduled_ = false;
    // Destroyed after the tray icon, which shows it as its context menu.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace Corvale
