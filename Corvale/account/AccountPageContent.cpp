/*
 * Builds the account page's content in two steps. State::of copies the account model's getters,
 * and the caller adds the review-sync fields. of then turns that plain State into flags, texts and
 * the main block without touching any model. Static functions supply the fixed titles and the
 * sentence after an export.
 */
#include "Corvale/account/AccountPageContent.h"

#include "Corvale/account/BackendAccountModel.h"

namespace Corvale {

AccountPageContent::State AccountPageContent::State::of(const account::BackendAccountModel& model, bool loginGate)
{
    State state;
    state.loginGate = loginGate;
    // configured() is the model's check for a remote, non-local client.
    state.configured = model.configured();
    state.signedIn = model.signedIn();
    state.hasSavedSession = model.hasSavedSession();
    state.busy = model.busy();
    state.message = model.message();
    state.hasError = model.hasError();
    state.verifiedEmail = model.verifiedEmail();
    state.reviewSyncAvailable = model.reviewSyncAvailable();
    return state;
}

AccountPageContent AccountPageContent::of(const State& state)
{
    AccountPageContent content;
    content.title = state.loginGate ? QStringLiteral("登录 / 注册") : QStringLiteral("账号");
    content.showsProgress = state.busy;
    content.showsRefresh = !state.loginGate && state.signedIn;
    // Only busy disables the controls, on the page and the gate alike.
    content.accountControlsEnabled = !state.busy;
    // Order matters: a missing backend wins over any session state, and a saved session shows the
    // summary even when the backend has not confirmed it.
    if (!state.configured) {
        content.mainBlock = MainBlock::unavailable;
    } else if (state.signedIn || state.hasSavedSession) {
        content.mainBlock = MainBlock::summary;
    } else {
        content.mainBlock = MainBlock::signInForm;
    }
    // The summary card's fields are set only for that block and keep their defaults otherwise.
    if (content.mainBlock == MainBlock::summary) {
        // For example, a saved session that is not signed in shows the offline label and the
        // reconnect button, and no sync section.
        content.showsOfflineLabel = !state.signedIn;
        content.email = state.verifiedEmail;
        content.showsReconnect = !state.signedIn;
        content.showsSyncSection = state.reviewSyncAvailable && state.signedIn;
        // The sync controls need the section first, so a signed-out account never has them.
        content.showsSyncControls = content.showsSyncSection && state.syncEnabled;
        content.syncNowEnabled = !state.syncing;
        content.showsSyncProgress = state.syncing;
        content.syncStatus = state.syncMessage;
    }
    // Without a backend every account operation fails with the very
    // sentence the main block already says, and a missing backend is no
    // error: the banner would only repeat it in red.
    const bool repeatsMainBlock = content.mainBlock == MainBlock::unavailable && state.message == unavailableSentence();
    if (!repeatsMainBlock) {
        content.notice = state.message;
        content.noticeIsError = state.hasError;
    }
    // Shown for a saved session that is not confirmed, on the page and the gate alike.
    content.showsRecheck = state.configured && !state.signedIn && state.hasSavedSession;
    // Only the gate offers the export, and only while the model reports an error.
    content.showsExport = state.loginGate && state.hasError;
    return content;
}

std::optional<QString> AccountPageContent::supportMessage(std::optional<bool> exported)
{
    // An empty optional means the export was cancelled.
    if (!exported) {
        return std::nullopt;
    }
    return *exported ? QStringLiteral("日志已保存；只有你主动分享时才会发送。")
                     : QStringLiteral("导出失败，请选择其他保存位置后重试。");
}

QString AccountPageContent::unavailableSentence()
{
    return QStringLiteral("账号服务尚未开放。本机转写和已有复盘仍可使用。");
}

QString AccountPageContent::offlineLabel()
{
    return QStringLiteral("暂时无法连接，本机内容仍可使用");
}

QString AccountPageContent::refreshTitle()
{
    return QStringLiteral("刷新");
}

QString AccountPageContent::recheckTitle()
{
    return QStringLiteral("重新检查登录状态");
}

QString AccountPageContent::reconnectTitle()
{
    return QStringLiteral("重新连接");
}

QString AccountPageContent::signOutTitle()
{
    return QStringLiteral("退出登录");
}

QString AccountPageContent::syncToggleTitle()
{
    return QStringLiteral("在我的设备间同步复盘");
}

QString AccountPageContent::syncCaption()
{
    return QStringLiteral("同步复盘、收藏和下次重点。完整转写与音频留在本机。");
}

QString AccountPageContent::syncNowTitle()
{
    return QStringLiteral("立即同步");
}

QString AccountPageContent::exportTitle()
{
    return QStringLiteral("登录遇到问题？导出诊断日志…");
}

} // namespace Corvale
