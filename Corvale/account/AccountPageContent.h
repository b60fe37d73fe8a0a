#pragma once

#include <QString>

#include <optional>

namespace Corvale {

namespace account {
class BackendAccountModel;
}

// What the account page shows, as a function of the account model and the
// review-sync model: the page on the main window's account route and the
// sign-in gate (`loginGate`), which differs in its title, has no refresh
// button and offers the diagnostic export while the model reports an error.
// Every restore button, the card's buttons and the sign-in form are disabled
// while the account model is busy; the export and the sync toggle never are.
struct AccountPageContent {
    // What the page reads.
    struct State {
        bool loginGate = false;
        // A usable backend client exists.
        bool configured = false;
        bool signedIn = false;
        bool hasSavedSession = false;
        bool busy = false;
        QString message = {};
        bool hasError = false;
        std::optional<QString> verifiedEmail = std::nullopt;
        bool reviewSyncAvailable = false;
        // The review-sync model: the signed-in account's preference, a run
        // in progress and the sync sentence.
        bool syncEnabled = false;
        bool syncing = false;
        QString syncMessage = {};

        // The account model's part; the review-sync fields are left as they
        // are for the caller to fill.
        static State of(const account::BackendAccountModel& model, bool loginGate);
    };

    // The one main block of the column.
    enum class MainBlock {
        // "账号服务尚未开放。本机转写和已有复盘仍可使用。"
        unavailable,
        // The account summary card.
        summary,
        signInForm,
    };

    QString title = {};
    // The small progress indicator after the title.
    bool showsProgress = false;
    bool showsRefresh = false;
    MainBlock mainBlock = MainBlock::signInForm;

    // ---- The summary card
    // "暂时无法连接，本机内容仍可使用": a saved session nobody confirmed.
    bool showsOfflineLabel = false;
    // The verified address, verbatim and selectable; none hides the row.
    std::optional<QString> email = std::nullopt;
    bool showsReconnect = false;
    // The sync section: the toggle and its caption.
    bool showsSyncSection = false;
    // While sync is on for the account: "立即同步", the progress indicator
    // and the sync sentence.
    bool showsSyncControls = false;
    bool syncNowEnabled = false;
    bool showsSyncProgress = false;
    QString syncStatus = {};

    // ---- Below the main block
    // The model's message in the notice banner; empty hides it, as it is
    // when the message is the main block's own sentence.
    QString notice = {};
    bool noticeIsError = false;
    // "重新检查登录状态"
    bool showsRecheck = false;
    // "登录遇到问题？导出诊断日志…" and, under it, the last export's sentence.
    bool showsExport = false;

    // "刷新", "重新检查登录状态", "重新连接", "退出登录" and the sign-in form.
    bool accountControlsEnabled = false;

    static AccountPageContent of(const State& state);

    // The page's task on coming on screen restores the session only until
    // it has been checked once.
    static bool restoresOnAppear(bool hasCheckedSession) noexcept { return !hasCheckedSession; }

    // The sentence under the export button after an export: none when the
    // user cancelled, which leaves the previous sentence standing.
    static std::optional<QString> supportMessage(std::optional<bool> exported);

    static QString unavailableSentence();
    static QString offlineLabel();
    static QString refreshTitle();
    static QString recheckTitle();
    static QString reconnectTitle();
    static QString signOutTitle();
    static QString syncToggleTitle();
    static QString syncCaption();
    static QString syncNowTitle();
    static QString exportTitle();
};

} // namespace Corvale
