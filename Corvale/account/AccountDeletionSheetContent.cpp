/*
 * Derives the deletion page button and the confirmation sheet from the account model, the deletion
 * model and the two typed fields. It keeps no state and only reads getters, so it can be
 * recomputed on every change. The other functions return the sheet's fixed titles and texts.
 */
#include "Corvale/account/AccountDeletionSheetContent.h"

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/BackendAccountModel.h"

namespace Corvale {

bool AccountDeletionSheetContent::showsPageButton(const account::BackendAccountModel& account)
{
    // A signed-out account never shows the button, whatever its backend offers.
    return account.signedIn() && account.accountDeletionAvailable();
}

bool AccountDeletionSheetContent::pageButtonEnabled(
    const account::BackendAccountModel& account, const AccountDeletionModel& deletion)
{
    // An operation running in either model disables the button.
    return !account.busy() && !deletion.busy();
}

bool AccountDeletionSheetContent::closesAfterSubmit(const AccountDeletionModel& deletion)
{
    // status_ is set only by finishConfirmed and cleared by prepareConfirmation, so a rejected or
    // unconfirmed submit leaves it empty and the sheet open.
    return !deletion.status().isEmpty();
}

AccountDeletionSheetContent AccountDeletionSheetContent::of(const account::BackendAccountModel& account,
    const AccountDeletionModel& deletion, const QString& code, const QString& confirmation)
{
    AccountDeletionSheetContent content;
    content.busy = deletion.busy();
    content.email = account.verifiedEmail();
    content.accountID = account.accountID();
    if (content.email) {
        // Without a verified address the send button keeps its default.
        content.sendButton = deletion.sendCodeButton(*content.email);
    }
    // Reads only the deletion model; whether the sheet can verify at all is asked through
    // verifies().
    content.submitEnabled = deletion.canSubmit(code, confirmation);
    content.notice = deletion.message();
    content.noticeIsError = deletion.hasError();
    return content;
}

QString AccountDeletionSheetContent::pageButtonTitle()
{
    return QStringLiteral("注销账号…");
}

QString AccountDeletionSheetContent::title()
{
    return QStringLiteral("注销账号");
}

QString AccountDeletionSheetContent::warning()
{
    return QStringLiteral("注销后，所有设备都会退出登录，云端的复盘和收藏会被删除。此操作无法撤销。");
}

QString AccountDeletionSheetContent::localDataNote()
{
    return QStringLiteral("这台电脑上属于此账号的转写、复盘和收藏也会清空。已导出的文件不受影响。");
}

QString AccountDeletionSheetContent::codePlaceholder()
{
    return QStringLiteral("邮箱验证码");
}

QString AccountDeletionSheetContent::confirmationPlaceholder()
{
    return QStringLiteral("输入「注销账号」确认");
}

QString AccountDeletionSheetContent::cancelTitle()
{
    return QStringLiteral("取消");
}

QString AccountDeletionSheetContent::submitTitle()
{
    return QStringLiteral("永久注销");
}

QString AccountDeletionSheetContent::closeTitle()
{
    return QStringLiteral("关闭");
}

} // namespace Corvale
