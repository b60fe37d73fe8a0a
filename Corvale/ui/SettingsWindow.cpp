/*
 * Builds the top-level Settings window at a fixed size with a placeholder as its content, and lets
 * Ctrl+Q inside it call the given quit function.
 */
#include "Corvale/ui/SettingsWindow.h"

#include "Corvale/ui/PlaceholderView.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace Corvale {

SettingsWindow::SettingsWindow(AppCoordinator&, std::function<void()> quit, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QString::fromUtf8("设置"));
    setFixedSize(fixedSize);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PlaceholderView(QString::fromUtf8("设置"), this));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this, std::move(quit));
}

void SettingsWindow::present()
{
    // showNormal restores a minimised window before raise and activateWindow bring it forward.
    showNormal();
    raise();
    activateWindow();
}

} // namespace Corvale
