/*
 * Builds the quit question from the QuitQuestion title, message and actions, and turns every way
 * it ends into exactly one `answered` signal. The finished handler answers quitAnyway only when
 * the clicked button is the quitting one; the destructor answers cancel if nothing was answered
 * yet. `ask` shows it with open(), so the caller goes on and the answer arrives through the
 * callback.
 */
#include "Corvale/ui/shell/QuitQuestionDialog.h"

#include "Corvale/ui/kit/AlertButtons.h"

namespace Corvale {

QuitQuestionDialog::QuitQuestionDialog(const QuitQuestion::AtStake& atStake, QWidget* parent)
    : QMessageBox(parent)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(QuitQuestion::title(atStake));
    setTextFormat(Qt::PlainText);
    setText(QuitQuestion::title(atStake));
    setInformativeText(QuitQuestion::message(atStake));
    // quitButton_ ends as the button of the last action for which quits() holds; if no action
    // quits, it stays null and every ending answers cancel.
    for (const QuitQuestion::Action& action : QuitQuestion::actions()) {
        QPushButton* button = AlertButtons::add(*this, action.title, action.role);
        if (QuitQuestion::quits(action.answer)) {
            quitButton_ = button;
        }
    }
    AlertButtons::widen(*this, 380);
    // A close with no button clicked leaves clickedButton() null, which answers cancel.
    connect(this, &QDialog::finished, this, [this] {
        answer(clickedButton() != nullptr && clickedButton() == quitButton_ ? QuitQuestion::Answer::quitAnyway
                                                                            : QuitQuestion::Answer::cancel);
    });
}

QuitQuestionDialog::~QuitQuestionDialog()
{
    // The body runs before the QObject base drops its connections, so a question deleted
    // unanswered still reaches the `ask` callback with cancel.
    answer(QuitQuestion::Answer::cancel);
}

void QuitQuestionDialog::answer(QuitQuestion::Answer answer)
{
    // Makes the second call a no-op: with WA_DeleteOnClose, finished answers first and the
    // destructor's cancel is dropped here.
    if (!hasAnswered_) {
        hasAnswered_ = true;
        Q_EMIT answered(answer);
    }
}

QuitQuestionDialog* QuitQuestionDialog::ask(
    QWidget* parent, const QuitQuestion::AtStake& atStake, std::function<void(QuitQuestion::Answer)> answered)
{
    auto* dialog = new QuitQuestionDialog(atStake, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the context, so the callback is disconnected once the dialog is gone.
    connect(dialog, &QuitQuestionDialog::answered, dialog, std::move(answered));
    dialog->open();
    return dialog;
}

} // namespace Corvale
