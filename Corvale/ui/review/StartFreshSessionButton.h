#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace Corvale {

class WorkdaySession;

// "重新开始": asks in a window-modal alert whether to discard the transcript
// not yet reviewed, and on the destructive answer starts the session's
// fresh session. It looks at no workday state: the session refuses the
// states it does not act in. The button keeps the style of the page it is
// placed on; the alert goes with the button.
class StartFreshSessionButton final : public QPushButton {
    Q_OBJECT

public:
    explicit StartFreshSessionButton(WorkdaySession& session, QWidget* parent = nullptr);

    // The alert while it is shown, else null.
    QMessageBox* confirmation() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void showConfirmation();

    WorkdaySession& session_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace Corvale
