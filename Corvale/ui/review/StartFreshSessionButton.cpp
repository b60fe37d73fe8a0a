#include "Corvale/ui/review/StartFreshSessionButton.h"

#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/StartFreshSessionConfirmation.h"
#include "Corvale/ui/kit/AlertButtons.h"

#include <QHideEvent>
#include <QMessageBox>

namespace Corvale {

StartFreshSessionButton::StartFreshSessionButton(WorkdaySession& session, QWidget* parent)
    : QPushButton(StartFreshSessionConfirmation::buttonTitle(), parent)
    , session_(session)
{
    connect(this, &QPushButton::clicked, this, &StartFreshSessionButton::showConfirmation);
}

QMessageBox* StartFreshSessionButton::confirmation() const
{
    // An answered alert is hidden at once and deleted a little later.
    return confirmation_ && confirmation_->isVisible() ? confirmation_.data() : nullptr;
}

// The alert is a window of its own: left open over a sign-in or ownership
// gate that replaced the page, it would still let the transcript be thrown
// away. It goes unanswered, as "取消" would.
void StartFreshSessionButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    if (QMessageBox* shown = confirmation(); shown != nullptr && !event->spontaneous()) {
        shown->reject();
    }
}

void StartFreshSessionButton::showConfirmation()
{
    if (QMessageBox* shown = confirmation()) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(StartFreshSessionConfirmation::alertTitle());
    box->setTextFormat(Qt::PlainText);
    box->setText(StartFreshSessionConfirmation::alertTitle());
    box->setInformativeText(StartFreshSessionConfirmation::alertMessage());

    QAbstractButton* startOver = nullptr;
    for (const auto& action : StartFreshSessionConfirmation::alertActions()) {
        QPushButton* button = AlertButtons::add(*box, action.title, action.role);
        if (StartFreshSessionConfirmation::effect(action.answer)
            == StartFreshSessionConfirmation::Effect::startFreshSession) {
            startOver = button;
        }
    }
    AlertButtons::widen(*box, 360);

    connect(box, &QMessageBox::buttonClicked, this, [this, startOver](QAbstractButton* clicked) {
        if (clicked != nullptr && clicked == startOver) {
            WorkdaySession* session = &session_;
            startShellTask(this, [session] { return session->startFreshSession(); });
        }
    });
    confirmation_ = box;
    box->open();
}

} // namespace Corvale
