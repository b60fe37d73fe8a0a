/*
 * Shows the account page's delete-account button and opens the deletion sheet over it. render
 * follows both models: the whole section hides when the content rules say the button should not
 * show, and otherwise the button's enabled state follows those same rules. Opening first prepares
 * the deletion model, then creates a window-modal sheet that deletes itself on close. sheet()
 * reports that sheet only while it is visible.
 */
#include "Corvale/ui/account/AccountDeletionView.h"

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/AccountDeletionSheetContent.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/ui/kit/Look.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

AccountDeletionView::AccountDeletionView(
    account::BackendAccountModel& account, AccountDeletionModel& deletion, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , deletion_(deletion)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    button_ = new QPushButton(AccountDeletionSheetContent::pageButtonTitle(), this);
    button_->setAutoDefault(false);
    // The destructive role.
    Look::setForeground(*button_, Look::red());
    layout->addWidget(button_, 0, Qt::AlignLeft);

    connect(button_, &QPushButton::clicked, this, &AccountDeletionView::openSheet);
    connect(&account_, &account::BackendAccountModel::changed, this, &AccountDeletionView::render);
    connect(&deletion_, &AccountDeletionModel::changed, this, &AccountDeletionView::render);
    render();
}

AccountDeletionSheet* AccountDeletionView::sheet() const
{
    // A closed sheet is hidden at once and deleted a little later.
    return sheet_ && sheet_->isVisible() ? sheet_.data() : nullptr;
}

void AccountDeletionView::render()
{
    // Without the button the section takes no room in the page's column.
    setVisible(AccountDeletionSheetContent::showsPageButton(account_));
    button_->setEnabled(AccountDeletionSheetContent::pageButtonEnabled(account_, deletion_));
}

void AccountDeletionView::openSheet()
{
    // A second click while the sheet is open brings the existing sheet forward instead of opening
    // another.
    if (AccountDeletionSheet* shown = sheet()) {
        shown->raise();
        return;
    }
    // Prepared before the sheet is built, so the render in the sheet's constructor already reads
    // the prepared state.
    deletion_.prepareConfirmation();
    sheet_ = new AccountDeletionSheet(account_, deletion_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace Corvale
