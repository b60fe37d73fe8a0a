#include "Corvale/ui/shell/QuitQuestionDialog.h"

#include "Corvale/ui/kit/AlertButtons.h"

namespace Corvale {

QuitQuestionDialog::QuitQuestionDialog(int unsavedTurnCount, QWidget* parent)
    : QMessageBox(parent)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(QuitQuestion::title());
    setTextFormat(Qt::PlainText);
    setText(QuitQuestion::title());
    setInformativeText(QuitQuestion::message(unsavedTurnCount));
    for (const QuitQuestion::Action& action : QuitQuestion::actions()) {
        QPushButton* button = AlertButtons::add(*this, action.title, action.role);
        if (QuitQuestion::quits(action.answer)) {
            quitButton_ = button;
        }
    }
    AlertButtons::widen(*this, 380);
    connect(this, &QDialog::finished, this, [this] {
        answer(clickedButton() != nullptr && clickedButton() == quitButton_ ? QuitQuestion::Answer::quitAnyway
                                                                            : QuitQuestion::Answer::cancel);
    });
}

QuitQuestionDialog::~QuitQuestionDialog()
{
    answer(QuitQuestion::Answer::cancel);
}

void QuitQuestionDialog::answer(QuitQuestion::Answer answer)
{
    if (!hasAnswered_) {
        hasAnswered_ = true;
        Q_EMIT answered(answer);
    }
}

QuitQuestionDialog* QuitQuestionDialog::ask(
    QWidget* parent, int unsavedTurnCount, std::function<void(QuitQuestion::Answer)> answered)
{
    auto* dialog = new QuitQuestionDialog(unsavedTurnCount, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QuitQuestionDialog::answered, dialog, std::move(answered));
    dialog->open();
    return dialog;
}

} // namespace Corvale
