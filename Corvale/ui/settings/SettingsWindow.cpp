/*
 * Builds the Settings window as a fixed-size top-level window whose only content is the
 * account-protected settings. It gives that content two window actions: dismiss closes this
 * window, and openMainWindow brings the attached main window forward if it still exists.
 */
#include "Corvale/ui/settings/SettingsWindow.h"

#include "Corvale/shell/MainWindowHandle.h"
#include "Corvale/ui/settings/AccountProtectedSettingsView.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace Corvale {

SettingsWindow::SettingsWindow(ContentViewServices services, std::function<void()> quit, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QString::fromUtf8("设置"));
    setFixedSize(fixedSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new AccountProtectedSettingsView(std::move(services),
        SettingsWindowActions {
            .dismiss = [this] { close(); },
            .openMainWindow =
                [this] {
                    // mainWindow_ is a QPointer, so a main window that was never attached or has
                    // been destroyed is skipped.
                    if (mainWindow_) {
                        mainWindow_->bringToFront();
                    }
                },
        },
        this);
    layout->addWidget(content_, 0, Qt::AlignCenter);
    // Ctrl+Q calls the given quit function while this window is active.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this, std::move(quit));
}

void SettingsWindow::attachMainWindow(MainWindowHandle* mainWindow)
{
    mainWindow_ = mainWindow;
}

void SettingsWindow::present()
{
    // showNormal also restores a minimised window before it is raised and activated.
    showNormal();
    raise();
    activateWindow();
}

} // namespace Corvale
