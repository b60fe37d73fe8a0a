#pragma once

#include "Corvale/ui/account/AccountDeletionSheet.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace Corvale {

class AccountDeletionModel;

namespace account {
class BackendAccountModel;
}

// The account page's deletion section: the destructive "注销账号…" for a
// signed-in account whose backend offers deletion (the section is hidden
// otherwise), and the confirmation sheet it opens. It starts nothing when it
// comes on screen; an interrupted deletion is the main window's to resolve.
class AccountDeletionView final : public QWidget {
    Q_OBJECT

public:
    AccountDeletionView(
        account::BackendAccountModel& account, AccountDeletionModel& deletion, QWidget* parent = nullptr);

    QPushButton* button() const { return button_; }
    // The confirmation sheet while it is open, else null.
    AccountDeletionSheet* sheet() const;

private:
    void render();
    void openSheet();

    account::BackendAccountModel& account_;
    AccountDeletionModel& deletion_;
    QPushButton* button_ = nullptr;
    QPointer<AccountDeletionSheet> sheet_;
};

} // namespace Corvale
