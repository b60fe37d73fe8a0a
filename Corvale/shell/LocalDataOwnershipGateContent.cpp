/*
 * Turns the gate's inputs into its texts and buttons with pure functions. Title and body depend
 * only on the status, while the account line, note and buttons also look at sign-in. of() gathers
 * them into one value that compares equal when nothing visible changed.
 */
#include "Corvale/shell/LocalDataOwnershipGateContent.h"

namespace Corvale {

namespace {

QString gateTitle(LocalDataAccessStatus status)
{
    // unavailable breaks out of the switch to the shared fallback title, which also covers any
    // value outside the enumerators.
    switch (status) {
    case LocalDataAccessStatus::allowed:
        return QStringLiteral("本机资料已就绪");
    case LocalDataAccessStatus::needsClaim:
        return QStringLiteral("确认本机资料归属");
    case LocalDataAccessStatus::differentAccount:
        return QStringLiteral("此电脑的资料属于另一个账号");
    case LocalDataAccessStatus::unavailable:
        break;
    }
    return QStringLiteral("暂时无法打开本机资料");
}

QString gateBody(LocalDataAccessStatus status)
{
    // allowed yields an empty body; unavailable and any other value fall to the cautionary
    // fallback after the switch.
    switch (status) {
    case LocalDataAccessStatus::allowed:
        return {};
    case LocalDataAccessStatus::needsClaim:
        return QStringLiteral("这台电脑已有转写或复盘。确认后，它们只会在当前账号登录时显示；资料仍留在本机，不会上传。"
                              "请先确认已登录你要使用的账号。");
    case LocalDataAccessStatus::differentAccount:
        return QStringLiteral("本机资料属于其他账号。你可以清除本机资料后进入当前账号，或换回原账号登录。"
                              "云端保存的资料不受影响。");
    case LocalDataAccessStatus::unavailable:
        break;
    }
    return QStringLiteral("账号或本机加密资料暂时无法核实。为保护已有内容，暂不显示资料，也不会自动迁移或删除。");
}

std::optional<QString> gateAccountLine(const LocalDataOwnershipGateContent::Inputs& inputs)
{
    if (inputs.status != LocalDataAccessStatus::needsClaim) {
        return std::nullopt;
    }
    // A verified email is preferred; only without one is the account ID shown, and with neither
    // there is no line.
    const std::optional<QString>& shown = inputs.verifiedEmail ? inputs.verifiedEmail : inputs.accountID;
    if (!shown) {
        return std::nullopt;
    }
    return QStringLiteral("当前账号：") + *shown;
}

// A claim awaited while nobody is signed in: the saved sign-in could not be
// confirmed (offline at launch), so neither the claim nor the clear can work
// yet.
bool awaitsSignIn(const LocalDataOwnershipGateContent::Inputs& inputs)
{
    return inputs.status == LocalDataAccessStatus::needsClaim && !inputs.signedIn;
}

std::optional<QString> gateNote(const LocalDataOwnershipGateContent::Inputs& inputs)
{
    if (!awaitsSignIn(inputs)) {
        return std::nullopt;
    }
    return QStringLiteral("登录状态还没有确认，暂时不能确认归属。网络恢复后会自动重试，也可以点“重试”。");
}

// Clearing wipes the data for the signed-in account and fails without one,
// so it is offered, like the claim, only to a signed-in user; without one
// the way forward is confirming the sign-in.
std::vector<LocalDataOwnershipGateContent::Button> gateButtons(const LocalDataOwnershipGateContent::Inputs& inputs)
{
    using Button = LocalDataOwnershipGateContent::Button;
    const LocalDataAccessStatus status = inputs.status;
    std::vector<Button> buttons;
    // Worked cases: needsClaim signed in gives claim then clear, and needsClaim signed out gives
    // only retry. differentAccount signed in gives clear then switchAccount, and signed out gives
    // only switchAccount. unavailable gives switchAccount, and allowed gives no buttons.
    if (status == LocalDataAccessStatus::needsClaim && inputs.signedIn) {
        buttons.push_back(Button::claim);
    }
    if ((status == LocalDataAccessStatus::needsClaim || status == LocalDataAccessStatus::differentAccount)
        && inputs.signedIn) {
        buttons.push_back(Button::clear);
    }
    // Switching accounts needs no signed-in user, so it is offered whether or not one is.
    if (status == LocalDataAccessStatus::differentAccount || status == LocalDataAccessStatus::unavailable) {
        buttons.push_back(Button::switchAccount);
    }
    if (awaitsSignIn(inputs)) {
        buttons.push_back(Button::retry);
    }
    return buttons;
}

std::optional<QString> unlessEmpty(const QString& text)
{
    // Turns an empty explanation or error into no value, so the view shows nothing rather than a
    // blank orange line.
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

LocalDataOwnershipGateContent LocalDataOwnershipGateContent::of(const Inputs& inputs)
{
    // The designated initialisers follow the member order the struct declares, which C++ requires.
    return {
        .title = gateTitle(inputs.status),
        .body = gateBody(inputs.status),
        .accountLine = gateAccountLine(inputs),
        .note = gateNote(inputs),
        .message = unlessEmpty(inputs.message),
        .buttons = gateButtons(inputs),
        .clearError = unlessEmpty(inputs.clearError),
    };
}

QString LocalDataOwnershipGateContent::buttonTitle(Button button)
{
    // switchAccount falls out of the switch to the last return, which also serves any value
    // outside the enumerators.
    switch (button) {
    case Button::claim:
        return QStringLiteral("确认用于当前账号");
    case Button::clear:
        return QStringLiteral("清除本机资料并进入");
    case Button::retry:
        return QStringLiteral("重试");
    case Button::switchAccount:
        break;
    }
    return QStringLiteral("换个账号登录");
}

QString LocalDataOwnershipGateContent::clearConfirmationTitle()
{
    return QStringLiteral("清除这台电脑的资料？");
}

QString LocalDataOwnershipGateContent::clearConfirmationMessage()
{
    return QStringLiteral("本机转写、复盘、收藏和个性化规则会被清除，无法恢复。云端的资料不会被删除，账号也不会被注销。"
                          "清除后将进入当前登录的账号。");
}

QString LocalDataOwnershipGateContent::clearConfirmationCancelTitle()
{
    return QStringLiteral("取消");
}

QString LocalDataOwnershipGateContent::clearConfirmationConfirmTitle()
{
    return QStringLiteral("清除并进入");
}

QString LocalDataOwnershipGateContent::clearFailedMessage()
{
    return QStringLiteral("未能清除本机资料，请重试。");
}

} // namespace Corvale
