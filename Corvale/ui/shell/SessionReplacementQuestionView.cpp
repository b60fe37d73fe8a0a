#include "Corvale/ui/shell/SessionReplacementQuestionView.h"

#include "Corvale/ui/kit/AlertButtons.h"

namespace Corvale {

SessionReplacementQuestionView::SessionReplacementQuestionView(
    const SessionReplacementQuestion::Asked& asked, QWidget* parent)
    : QMessageBox(parent)
    , replacement_(asked.replacement)
{
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(SessionReplacementQuestion::title());
    setUnsavedTurnCount(asked.unsavedTurnCount);
    for (const SessionReplacementQuestion::Action& action : SessionReplacementQuestion::actions(replacement_)) {
        QPushButton* button = AlertButtons::add(*this, action.title, action.role);
        if (action.answer == SessionReplacementQuestion::Answer::replaceAnyway) {
            replace_ = button;
        }
    }
    AlertButtons::widen(*this, 380);
    // Closed by its title bar, the box has clicked no button yet when it
    // says it is finished: only a click on the one button replaces.
    connect(this, &QDialog::finished, this, [this] {
        if (clickedButton() != nullptr && clickedButton() == replace_) {
            Q_EMIT replaceChosen();
        } else {
            Q_EMIT keepChosen();
        }
    });
}

void SessionReplacementQuestionView::setUnsavedTurnCount(int unsavedTurnCount)
{
    setInformativeText(SessionReplacementQuestion::message({ replacement_, unsavedTurnCount }));
}

} // namespace Corvale
