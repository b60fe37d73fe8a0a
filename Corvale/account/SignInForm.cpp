/*
 * Holds the sign-in form's fixed texts and decides, from the account model's checks, where each
 * submit moves the focus and which operation it starts. Submitting or leaving the e-mail field
 * only ever sets the flags that let the error lines show.
 */
#include "Corvale/account/SignInForm.h"

#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/account/BackendLoginInput.h"

namespace Corvale {

QString SignInForm::heading()
{
    return QStringLiteral("登录 / 注册");
}

QString SignInForm::introduction()
{
    return QStringLiteral("输入邮箱和验证码即可登录，无需密码。首次使用会自动创建账号。");
}

QString SignInForm::emailPlaceholder()
{
    return QStringLiteral("邮箱地址");
}

QString SignInForm::codePlaceholder()
{
    return QStringLiteral("6 位验证码");
}

QString SignInForm::notice()
{
    return QStringLiteral("邮箱用于登录和接收必要的服务通知。点击“同意并登录”，表示接受使用条款，并已阅读隐私说明。");
}

QString SignInForm::legalLinkTitle()
{
    return QStringLiteral("使用条款与隐私说明…");
}

QString SignInForm::submitTitle()
{
    return QStringLiteral("同意并登录");
}

SignInForm::Step SignInForm::submitEmail(const account::BackendAccountModel& model)
{
    // Set before any check, so a refused submit still reveals the e-mail error line.
    showEmailValidation_ = true;
    if (!model.validEmailAddress()) {
        return { LoginField::email, Operation::none };
    }
    // A valid address the model won't send to yet moves the focus to the code field without
    // starting a request.
    if (!model.canRequestCode()) {
        return { LoginField::code, Operation::none };
    }
    return { std::nullopt, Operation::requestCode };
}

SignInForm::Step SignInForm::submitLogin(const account::BackendAccountModel& model)
{
    showEmailValidation_ = true;
    showCodeValidation_ = true;
    if (!model.validEmailAddress()) {
        return { LoginField::email, Operation::none };
    }
    if (!model.validVerificationCode()) {
        return { LoginField::code, Operation::none };
    }
    // Both fields pass their checks but the model still refuses, so the focus stays put and
    // nothing starts.
    if (!model.canSignIn()) {
        return {};
    }
    return { std::nullopt, Operation::signIn };
}

void SignInForm::focusChanged(std::optional<LoginField> old, std::optional<LoginField> now)
{
    if (old == LoginField::email && now != LoginField::email) {
        showEmailValidation_ = true;
    }
}

QString SignInForm::emailError(const QString& email) const
{
    if (!showEmailValidation_ || BackendLoginInput::emailAddress(email)) {
        return {};
    }
    // Trimming first makes a field of only spaces read as empty rather than malformed.
    return email.trimmed().isEmpty() ? QStringLiteral("请输入邮箱地址。")
                                     : QStringLiteral("邮箱格式不正确，请检查后重试。");
}

QString SignInForm::codeError(const QString& code) const
{
    if (!showCodeValidation_ || BackendLoginInput::verificationCode(code)) {
        return {};
    }
    return QStringLiteral("请输入 6 位数字验证码。");
}

} // namespace Corvale
