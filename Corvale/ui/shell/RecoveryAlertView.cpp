/*
 * Shows the recovery question window-modal with the RecoveryAlert texts and two buttons, recover
 * as the default for Return. A click on either emits its own signal; a click on any other button
 * emits nothing.
 */
#include "Corvale/ui/shell/RecoveryAlertView.h"

#include "Corvale/shell/RecoveryAlert.h"

#include <QAbstractButton>
#include <QPushButton>

namespace Corvale {

RecoveryAlertView::RecoveryAlertView(const QString& message, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Question);
    setText(RecoveryAlert::title());
    setInformativeText(message);
    setTextFormat(Qt::PlainText);
    recover_ = addButton(RecoveryAlert::recoverButtonTitle(), QMessageBox::AcceptRole);
    discard_ = addButton(RecoveryAlert::discardButtonTitle(), QMessageBox::DestructiveRole);
    // addButton returns a QAbstractButton, while setDefaultButton takes a QPushButton.
    setDefaultButton(qobject_cast<QPushButton*>(recover_));
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        if (button == recover_) {
            Q_EMIT recoverChosen();
        } else if (button == discard_) {
            Q_EMIT discardChosen();
        }
    });
}

} // namespace Corvale
