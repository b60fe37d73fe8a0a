#include "Corvale/ui/shell/MenuBarStatusItem.h"

#include "Corvale/shell/MenuBarController.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace Corvale {

MenuBarStatusItem::MenuBarStatusItem(MenuBarController& controller, IconProvider iconFor, QObject* parent)
    : QObject(parent)
    , controller_(&controller)
    , iconFor_(std::move(iconFor))
    , available_(QSystemTrayIcon::isSystemTrayAvailable())
    , menu_(std::make_unique<QMenu>())
    , tray_(std::make_unique<QSystemTrayIcon>())
{
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarStatusItem::rebuildMenu);
    connect(&controller, &MenuBarController::menuChanged, this, &MenuBarStatusItem::scheduleRebuild);
    connect(&controller, &MenuBarController::iconChanged, this, &MenuBarStatusItem::refreshIcon);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &MenuBarStatusItem::activated);

    tray_->setContextMenu(menu_.get());
    rebuildMenu();
    refreshIcon();
}

MenuBarStatusItem::~MenuBarStatusItem() = default;

void MenuBarStatusItem::rebuildMenu()
{
    if (!controller_) {
        return;
    }
    menu_->clear();
    for (const auto& row : controller_->menuRows()) {
        if (row.isSeparator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(row.title);
        if (!row.symbol.isEmpty()) {
            action->setIcon(iconFor_(row.symbol));
        }
        action->setEnabled(row.enabled);
        if (row.action == MenuBarAction::none) {
            continue;
        }
        connect(action, &QAction::triggered, controller_, [controller = controller_, chosen = row.action] {
            if (controller) {
                controller->perform(chosen);
            }
        });
    }
}

void MenuBarStatusItem::scheduleRebuild()
{
    // On a later turn: a change may be announced while a row's action is still
    // being delivered, and the rebuild deletes the old rows. One change of
    // state announces itself several times; one rebuild covers them all.
    if (rebuildScheduled_) {
        return;
    }
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        rebuildScheduled_ = false;
        rebuildMenu();
    });
}

void MenuBarStatusItem::refreshIcon()
{
    if (!controller_) {
        return;
    }
    const auto icon = controller_->statusIcon();
    if (!icon) {
        return;
    }
    tray_->setIcon(iconFor_(icon->symbolName));
    tray_->setToolTip(icon->toolTip);
    // Shown once it has something to show: the first icon comes with the
    // coordinator's installation.
    if (available_ && !tray_->isVisible()) {
        tray_->show();
    }
}

void MenuBarStatusItem::activated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu opens by itself on the tray's own request.
    if (reason == QSystemTrayIcon::Trigger && controller_) {
        controller_->statusItemClicked();
    }
}

} // namespace Corvale
