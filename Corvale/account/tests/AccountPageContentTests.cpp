/*
 * Checks how AccountPageContent::of turns an account State into what the page shows: the main
 * block and its rows, the title, the refresh and export entries, the sync section and the busy
 * progress. The helpers configured, signedIn and savedSessionOffline each build on the previous
 * one, so every table row starts from a known State and changes only a few fields. Two tests go
 * through the real model: AccountHarness runs a restore, State::of reads the model, and the page
 * content is derived from that. The static helpers supportMessage and restoresOnAppear are checked
 * on their own.
 */
#include "Corvale/account/AccountPageContent.h"
#include "Corvale/account/tests/AccountHarness.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::AccountHarness;
using MainBlock = AccountPageContent::MainBlock;
using State = AccountPageContent::State;

// The message the model's restore leaves when no backend is configured. It is compared with both
// the model's message and unavailableSentence, which is how the page can tell it apart from other
// messages and avoid saying it twice.
const QString unavailable = QStringLiteral("账号服务尚未开放。本机转写和已有复盘仍可使用。");

// Only configured is set and every other field keeps its default, which is the signed-out starting
// point the other helpers extend.
State configured()
{
    State state;
    state.configured = true;
    return state;
}

// A confirmed account has a saved session, a verified email and signedIn all at once, as a checked
// restore would leave them.
State signedIn()
{
    State state = configured();
    state.signedIn = true;
    state.hasSavedSession = true;
    state.verifiedEmail = QStringLiteral("a@example.com");
    return state;
}

// A stored session that the server has not confirmed: signedIn stays false, and the table expects
// the offline label, reconnect and recheck for it.
State savedSessionOffline()
{
    State state = configured();
    state.hasSavedSession = true;
    return state;
}

TEST(AccountPageContent, EachAccountStateHasOneMainBlockAndItsRows)
{
    const struct {
        const char* name;
        State state;
        MainBlock block;
        bool offlineLabel;
        bool reconnect;
        bool recheck;
        std::optional<QString> email;
    } cases[] = {
        { "no backend", State {}, MainBlock::unavailable, false, false, false, std::nullopt },
        { "signed out", configured(), MainBlock::signInForm, false, false, false, std::nullopt },
        { "signed in", signedIn(), MainBlock::summary, false, false, false, "a@example.com" },
        { "saved session, unconfirmed", savedSessionOffline(), MainBlock::summary, true, true, true, std::nullopt },
    };
    // The email row appears only for the confirmed account. None of these rows sets loginGate
    // together with hasError, so showsExport stays false for all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountPageContent content = AccountPageContent::of(c.state);
        EXPECT_EQ(content.mainBlock, c.block);
        EXPECT_EQ(content.showsOfflineLabel, c.offlineLabel);
        EXPECT_EQ(content.showsReconnect, c.reconnect);
        EXPECT_EQ(content.showsRecheck, c.recheck);
        EXPECT_EQ(content.email, c.email);
        EXPECT_FALSE(content.showsExport);
    }
}

TEST(AccountPageContent, TheGateHasItsOwnTitleNoRefreshAndTheExportWhileInError)
{
    const struct {
        bool loginGate;
        bool signedIn;
        bool hasError;
        QString title;
        bool refresh;
        bool exportEntry;
    } cases[] = {
        { false, true, false, "账号", true, false },
        { false, false, true, "账号", false, false },
        { false, true, true, "账号", true, false },
        { true, true, false, "登录 / 注册", false, false },
        { true, false, false, "登录 / 注册", false, false },
        { true, false, true, "登录 / 注册", false, true },
    };
    for (const auto& c : cases) {
        // loginGate and hasError are set after the helper, so each row differs only in the three
        // flags of the table. In these rows the gate always uses its own title and never offers
        // refresh. Export appears only for the row that is inside the gate, not signed in and in
        // error.
        State state = c.signedIn ? signedIn() : configured();
        state.loginGate = c.loginGate;
        state.hasError = c.hasError;
        const AccountPageContent content = AccountPageContent::of(state);
        EXPECT_EQ(content.title, c.title);
        // The streamed flags identify the failing row, because this table has no SCOPED_TRACE.
        EXPECT_EQ(content.showsRefresh, c.refresh) << c.loginGate << c.signedIn << c.hasError;
        EXPECT_EQ(content.showsExport, c.exportEntry) << c.loginGate << c.signedIn << c.hasError;
    }
}

TEST(AccountPageContent, TheSyncSectionNeedsAConfirmedAccountWhoseServerOffersIt)
{
    const struct {
        const char* name;
        State state;
        bool available;
        bool enabled;
        bool section;
        bool controls;
    } cases[] = {
        { "server does not offer it", signedIn(), false, true, false, false },
        { "offered, off", signedIn(), true, false, true, false },
        { "offered, on", signedIn(), true, true, true, true },
        { "saved session only", savedSessionOffline(), true, true, false, false },
    };
    // The section needs a confirmed sign-in, not just a saved session, and a server that offers
    // review sync. The controls also need syncEnabled, so "offered, off" shows the section with no
    // controls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state = c.state;
        state.reviewSyncAvailable = c.available;
        state.syncEnabled = c.enabled;
        const AccountPageContent content = AccountPageContent::of(state);
        EXPECT_EQ(content.showsSyncSection, c.section);
        EXPECT_EQ(content.showsSyncControls, c.controls);
    }

    // During a running sync the sync-now button is disabled, progress is shown, and syncMessage is
    // passed through unchanged as syncStatus.
    State syncing = signedIn();
    syncing.reviewSyncAvailable = true;
    syncing.syncEnabled = true;
    syncing.syncing = true;
    syncing.syncMessage = QStringLiteral("正在同步复盘…");
    const AccountPageContent content = AccountPageContent::of(syncing);
    EXPECT_FALSE(content.syncNowEnabled);
    EXPECT_TRUE(content.showsSyncProgress);
    EXPECT_EQ(content.syncStatus, "正在同步复盘…");
}

TEST(AccountPageContent, BusyDisablesTheAccountControlsAndShowsProgress)
{
    State state = savedSessionOffline();
    state.busy = true;
    const AccountPageContent busy = AccountPageContent::of(state);
    EXPECT_TRUE(busy.showsProgress);
    EXPECT_FALSE(busy.accountControlsEnabled);
    // The same state with busy cleared enables the controls again, so in this state busy alone
    // decides.
    state.busy = false;
    EXPECT_TRUE(AccountPageContent::of(state).accountControlsEnabled);
}

// The restore reports the missing backend with the main block's own
// sentence: said once, as the main block, and not as an error. Any other
// message still has the banner.
TEST(AccountPageContent, WithoutBackendTheRestoredSentenceIsSaidOnce)
{
    // false builds a harness with no backend configured, so restore sends nothing and reports the
    // service as unavailable.
    AccountHarness h(false);
    runTask(h.model.restore());
    ASSERT_EQ(h.model.message(), unavailable);
    // The second argument arrives as loginGate; the later test passes true and reads loginGate
    // back as true.
    State state = State::of(h.model, false);
    const AccountPageContent content = AccountPageContent::of(state);
    EXPECT_EQ(content.mainBlock, MainBlock::unavailable);
    EXPECT_EQ(AccountPageContent::unavailableSentence(), unavailable);
    // Because the message equals unavailableSentence, it is not shown a second time as a notice
    // and is not marked as an error.
    EXPECT_EQ(content.notice, QString());
    EXPECT_FALSE(content.noticeIsError);
    EXPECT_FALSE(content.showsRecheck);

    // Any other message on the same state comes back as the notice and is flagged as an error.
    state.message = QStringLiteral("操作未完成，请稍后重试。已有登录信息会保留。");
    const AccountPageContent other = AccountPageContent::of(state);
    EXPECT_EQ(other.notice, state.message);
    EXPECT_TRUE(other.noticeIsError);
}

TEST(AccountPageContent, TheModelsStateReachesThePage)
{
    AccountHarness h;
    // The scripted identity answer carries an email and reviewSyncAvailable, and both should reach
    // the State through State::of.
    h.backend.script("/v1/me",
        AccountHarness::identity(AccountHarness::userID, R"(,"email":"a@example.com","reviewSyncAvailable":true)"));
    h.saveSession();
    runTask(h.model.restore());
    const State state = State::of(h.model, true);
    EXPECT_TRUE(state.loginGate);
    EXPECT_TRUE(state.configured);
    EXPECT_TRUE(state.signedIn);
    EXPECT_TRUE(state.reviewSyncAvailable);
    EXPECT_EQ(state.verifiedEmail, "a@example.com");
    // syncEnabled is not read from the model, so it keeps its default even though the server
    // offers sync.
    EXPECT_FALSE(state.syncEnabled) << "the sync fields are the caller's";
}

TEST(AccountPageContent, AnExportAnswersWithASentenceUnlessCancelled)
{
    // true and false map to the saved and failed sentences, while nullopt (a cancelled export)
    // gives no sentence at all. restoresOnAppear answers the opposite of its argument.
    EXPECT_EQ(AccountPageContent::supportMessage(true), "日志已保存；只有你主动分享时才会发送。");
    EXPECT_EQ(AccountPageContent::supportMessage(false), "导出失败，请选择其他保存位置后重试。");
    EXPECT_EQ(AccountPageContent::supportMessage(std::nullopt), std::nullopt);
    EXPECT_TRUE(AccountPageContent::restoresOnAppear(false));
    EXPECT_FALSE(AccountPageContent::restoresOnAppear(true));
}

} // namespace
} // namespace Corvale
