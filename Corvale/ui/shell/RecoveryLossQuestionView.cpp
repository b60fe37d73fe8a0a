/*
 * Builds the window-modal warning from RecoveryLossQuestion's title, message and actions and
 * remembers the recover-anyway button. On finishing it emits recoverChosen only when that button
 * was clicked, keepChosen for every other ending.
 */
#include "Corvale/ui/shell/RecoveryLossQuestionView.h"

#include "Corvale/shell/RecoveryLossQuestion.h"
#include "Corvale/ui/kit/AlertButtons.h"

namespace Corvale {

RecoveryLossQuestionView::RecoveryLossQuestionView(int unsavedTurnCount, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(RecoveryLossQuestion::title());
    setUnsavedTurnCount(unsavedTurnCount);
    for (const RecoveryLossQuestion::Action& action : RecoveryLossQuestion::actions()) {
        QPushButton* button = AlertButtons::add(*this, action.title, action.role);
        if (action.answer == RecoveryLossQuestion::Answer::recoverAnyway) {
            recover_ = button;
        }
    }
    AlertButtons::widen(*this, 380);
    // With no button clicked, or with recover_ null because no action recovers, the answer is
    // keep.
    connect(this, &QDialog::finished, this, [this] {
        if (clickedButton() != nullptr && clickedButton() == recover_) {
            Q_EMIT recoverChosen();
        } else {
            Q_EMIT keepChosen();
        }
    });
}

void RecoveryLossQuestionView::setUnsavedTurnCount(int unsavedTurnCount)
{
    setInformativeText(RecoveryLossQuestion::message(unsavedTurnCount));
}

} // namespace Corvale
