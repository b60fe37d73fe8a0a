/*
 * Builds the account-deletion dialog and keeps it in step with the account and deletion models.
 * Each model change, each keystroke in the two fields and the once-a-second timer lead to render
 * or renderSendButton. Both of these recompute an AccountDeletionSheetContent from the models and
 * the typed text, then apply it to the widgets. Sending a code and submitting start shell tasks
 * whose context is the deletion model, not the sheet. A finished submit closes the sheet only if
 * the sheet still exists and the content says so. reject refuses dismissal while the model is
 * busy, whereas dismiss always closes.
 */
#include "Corvale/ui/account/AccountDeletionSheet.h"

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/AccountDeletionSheetContent.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int sheetPadding = 24;

// Aligns buttons to the trailing edge: the leading stretch pushes them right, 8 pixels apart.
QHBoxLayout* deletionSheetButtons(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        row->addWidget(button);
    }
    return row;
}

} // namespace

AccountDeletionSheet::AccountDeletionSheet(
    account::BackendAccountModel& account, AccountDeletionModel& deletion, QWidget* parent)
    : QDialog(parent)
    , account_(account)
    , deletion_(deletion)
{
    setWindowTitle(AccountDeletionSheetContent::title());
    // Window-modal blocks input only to the parent's window, not to the rest of the application.
    setWindowModality(Qt::WindowModal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    content_ = new QWidget(this);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(18);
    outer->addWidget(content_);
    // Both helpers append to the vertical layout just installed on content_, so they must run
    // after it exists, and their order sets the row order.
    addTexts(content_);
    addVerification(content_);

    countdown_ = new QTimer(this);
    // The one-second tick advances the send button's countdown even when no model signal fires;
    // only that button is redrawn.
    countdown_->setInterval(std::chrono::seconds(1));
    connect(countdown_, &QTimer::timeout, this, &AccountDeletionSheet::tick);
    countdown_->start();

    connect(&account_, &account::BackendAccountModel::changed, this, &AccountDeletionSheet::render);
    connect(&deletion_, &AccountDeletionModel::changed, this, &AccountDeletionSheet::render);
    // Draws once so the widgets match the models before any signal arrives.
    render();
}

void AccountDeletionSheet::addTexts(QWidget* content)
{
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new PlainTextLabel(AccountDeletionSheetContent::title(), content);
    title->setWordWrap(false);
    Look::setTextStyle(*title, Look::TextStyle::title2, QFont::Bold);
    spinner_ = new ActivityIndicator(content);
    titleRow->addWidget(title);
    titleRow->addWidget(spinner_);
    titleRow->addStretch(1);

    auto* warning = new PlainTextLabel(AccountDeletionSheetContent::warning(), content);
    auto* note = new PlainTextLabel(AccountDeletionSheetContent::localDataNote(), content);
    Look::setForeground(*note, Look::secondaryText());

    auto* rows = qobject_cast<QVBoxLayout*>(content->layout());
    rows->addLayout(titleRow);
    rows->addWidget(warning);
    rows->addWidget(note);
}

void AccountDeletionSheet::addVerification(QWidget* content)
{
    verification_ = new QWidget(content);
    auto* rows = new QVBoxLayout(verification_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(18);

    email_ = new PlainTextLabel(QString(), verification_);
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Look::setForeground(*email_, Look::secondaryText());
    code_ = new QLineEdit(verification_);
    code_->setPlaceholderText(AccountDeletionSheetContent::codePlaceholder());
    sendCode_ = new QPushButton(verification_);
    // None of the sheet's buttons is auto-default, so Return pressed in a field clicks none of
    // them.
    sendCode_->setAutoDefault(false);
    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    codeRow->addWidget(code_, 1);
    codeRow->addWidget(sendCode_);
    confirmation_ = new QLineEdit(verification_);
    confirmation_->setPlaceholderText(AccountDeletionSheetContent::confirmationPlaceholder());
    notice_ = new OperationNotice(verification_);
    cancel_ = new QPushButton(AccountDeletionSheetContent::cancelTitle(), verification_);
    cancel_->setAutoDefault(false);
    submit_ = new QPushButton(AccountDeletionSheetContent::submitTitle(), verification_);
    submit_->setAutoDefault(false);
    ButtonLook::prominent(*submit_, Look::red());

    rows->addWidget(email_);
    rows->addLayout(codeRow);
    rows->addWidget(confirmation_);
    rows->addWidget(notice_);
    rows->addLayout(deletionSheetButtons({ cancel_, submit_ }));

    // The close button lives outside verification_; render shows exactly one of the two at a time.
    close_ = new QPushButton(AccountDeletionSheetContent::closeTitle(), content);
    close_->setAutoDefault(false);
    auto* contentRows = qobject_cast<QVBoxLayout*>(content->layout());
    contentRows->addWidget(verification_);
    contentRows->addLayout(deletionSheetButtons({ close_ }));

    // The fields only feed the enabling rules; neither submits on Return.
    connect(code_, &QLineEdit::textChanged, this, &AccountDeletionSheet::render);
    connect(confirmation_, &QLineEdit::textChanged, this, &AccountDeletionSheet::render);
    connect(sendCode_, &QPushButton::clicked, this, &AccountDeletionSheet::sendCode);
    connect(cancel_, &QPushButton::clicked, this, &AccountDeletionSheet::dismiss);
    connect(close_, &QPushButton::clicked, this, &AccountDeletionSheet::dismiss);
    connect(submit_, &QPushButton::clicked, this, &AccountDeletionSheet::submit);
}

void AccountDeletionSheet::render()
{
    // Content is recomputed from the models and the current field text on every call, never
    // cached.
    const AccountDeletionSheetContent content
        = AccountDeletionSheetContent::of(account_, deletion_, code_->text(), confirmation_->text());
    // Disabling content_ greys every child at once while busy.
    content_->setEnabled(!content.busy);
    spinner_->setVisible(content.busy);
    verification_->setVisible(content.verifies());
    close_->setVisible(!content.verifies());
    email_->setText(content.email.value_or(QString()));
    notice_->setNotice(content.notice, content.noticeIsError);
    notice_->setVisible(!content.notice.isEmpty());
    cancel_->setEnabled(!content.busy);
    submit_->setEnabled(content.submitEnabled);
    renderSendButton();

    // Fixed width, as tall as the rows shown need.
    setFixedWidth(sheetWidth);
    // The width is pinned before measuring, and the height is taken at that width so word-wrapped
    // labels get the lines they need. When nothing in the layout wraps, the plain size hint is
    // used. Rows shown or hidden by this render change the result, so the sheet grows and shrinks
    // with them.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

void AccountDeletionSheet::tick()
{
    renderSendButton();
}

void AccountDeletionSheet::renderSendButton()
{
    // A fresh snapshot is taken here because tick calls this without render.
    const AccountDeletionSheetContent content
        = AccountDeletionSheetContent::of(account_, deletion_, code_->text(), confirmation_->text());
    sendCode_->setText(content.sendButton.title);
    sendCode_->setEnabled(content.sendButton.enabled);
}

void AccountDeletionSheet::sendCode()
{
    // The code goes to the account's verified e-mail; without one the click does nothing.
    const std::optional<QString> email = account_.verifiedEmail();
    if (!email) {
        return;
    }
    AccountDeletionModel* deletion = &deletion_;
    // The address is copied into the lambda, and the deletion model is the task's context, so the
    // send does not depend on the sheet staying open.
    startShellTask(deletion, [deletion, address = *email] { return deletion->sendCode(address); });
}

void AccountDeletionSheet::submit()
{
    const AccountDeletionSheetContent content
        = AccountDeletionSheetContent::of(account_, deletion_, code_->text(), confirmation_->text());
    // Checked again at click time against fresh content, so a click that races a model change does
    // nothing.
    if (!content.submitEnabled || !content.verifies()) {
        return;
    }
    AccountDeletionModel* deletion = &deletion_;
    // Everything the submit needs is copied in, and the sheet is held by QPointer because it may
    // be deleted before the submit finishes.
    startShellTask(deletion,
        [deletion, sheet = QPointer(this), userID = *content.accountID, email = *content.email, code = code_->text(),
            confirmation = confirmation_->text()] {
            return submitThenClose(deletion, sheet, userID, email, code, confirmation);
        });
}

QCoro::Task<> AccountDeletionSheet::submitThenClose(AccountDeletionModel* deletion,
    QPointer<AccountDeletionSheet> sheet, QString userID, QString email, QString code, QString confirmation)
{
    QCoro::Task<> submitting = deletion->submit(userID, email, code, confirmation);
    co_await std::move(submitting);
    // After the await the sheet may be gone, so the QPointer is tested first. closesAfterSubmit
    // reads the model's state after the submit; when it says no, the sheet stays open.
    if (sheet && AccountDeletionSheetContent::closesAfterSubmit(*deletion)) {
        sheet->dismiss();
    }
}

void AccountDeletionSheet::dismiss()
{
    // Calls the base reject directly, bypassing the busy check in the override below.
    QDialog::reject();
}

void AccountDeletionSheet::reject()
{
    // Escape and the window's close button arrive here. While the deletion model is busy the call
    // is ignored and the sheet stays open.
    if (deletion_.busy()) {
        return;
    }
    dismiss();
}

} // namespace Corvale
