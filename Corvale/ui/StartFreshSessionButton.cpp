#include "Corvale/ui/StartFreshSessionButton.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/StartFreshSessionConfirmation.h"

#include <QGridLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QSpacerItem>

namespace Corvale {

namespace {

QMessageBox::ButtonRole messageBoxRole(StartFreshSessionConfirmation::Role role)
{
    switch (role) {
    case StartFreshSessionConfirmation::Role::destructive:
        return QMessageBox::DestructiveRole;
    case StartFreshSessionConfirmation::Role::cancel:
        break;
    }
    return QMessageBox::RejectRole;
}

} // namespace

StartFreshSessionButton::StartFreshSessionButton(AppCoordinator& coordinator, QWidget* parent)
    : QPushButton(StartFreshSessionConfirmation::buttonTitle(), parent), coordinator_(coordinator)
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
        QPushButton* button = box->addButton(action.title, messageBoxRole(action.role));
        if (action.role == StartFreshSessionConfirmation::Role::cancel) {
            // Escape and the window's close button answer "取消"; so does
            // Return, since discarding a transcript takes a deliberate click.
            box->setEscapeButton(button);
            box->setDefaultButton(button);
        }
        if (StartFreshSessionConfirmation::effect(action.answer)
            == StartFreshSessionConfirmation::Effect::startFreshSession) {
            startOver = button;
        }
    }

    // Wide enough that the message keeps to a few whole lines.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
            grid->columnCount());
    }

    connect(box, &QMessageBox::buttonClicked, this, [this, startOver](QAbstractButton* clicked) {
        if (clicked != nullptr && clicked == startOver) {
            AppCoordinator* coordinator = &coordinator_;
            startShellTask(this, [coordinator] { return coordinator->startFreshSession(); });
        }
    });
    confirmation_ = box;
    box->open();
}

} // namespace Corvale
