/*
 * Builds the confirmation box the settings show: a window-modal message box that deletes itself
 * once closed. When the content marks the confirmation as destructive, the box shows a warning
 * icon and gives its confirming button the destructive role. It emits confirmed only when that
 * confirming button is clicked.
 */
#include "Corvale/ui/settings/SettingsAlertBox.h"

#include "Corvale/library-ui/SettingsAlertContent.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace Corvale {

namespace {

constexpr int alertMinimumTextWidth = 380;

} // namespace

SettingsAlertBox::SettingsAlertBox(const SettingsAlertContent& content, QWidget* parent)
    : QMessageBox(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setIcon(content.confirmIsDestructive ? QMessageBox::Warning : QMessageBox::Question);
    setWindowTitle(content.title);
    // Both the title and the message are shown as plain text; the informative label is found by
    // its name, and if it is not found it keeps its default format.
    setTextFormat(Qt::PlainText);
    setText(content.title);
    setInformativeText(content.message);
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    confirm_ = addButton(
        content.confirmTitle, content.confirmIsDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    cancel_ = addButton(content.cancelTitle, QMessageBox::RejectRole);
    // A confirmation that stops or deletes takes a deliberate click.
    setEscapeButton(cancel_);
    setDefaultButton(static_cast<QPushButton*>(cancel_));
    // Wide enough that the message keeps to a few whole lines.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addItem(new QSpacerItem(alertMinimumTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Escape clicks the cancel button, which also emits buttonClicked, so comparing with confirm_
    // keeps cancel and Escape from confirming.
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
        if (clicked != nullptr && clicked == confirm_) {
            Q_EMIT confirmed();
        }
    });
}

} // namespace Corvale
