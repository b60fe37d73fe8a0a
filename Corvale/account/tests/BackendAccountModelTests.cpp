/*
 * Exercises BackendAccountModel through AccountHarness, which pairs the model with a scripted
 * loopback backend, a session store, a settable clock, a per-address code cooldown, an event log,
 * terms receipts and a closed-account cleanup list. Each test scripts answers per request path,
 * runs the model's operations with runTask, then checks the gate flags, the message, the event
 * codes and how many requests went out. Stalled answers and TaskGate hold an operation part-way
 * through. This lets a test show that a second operation is refused, or remembered and then run by
 * settle once the first one finishes.
 */
#include "Corvale/account/tests/AccountHarness.h"
#include "Corvale/storage/AccountTermsStore.h"
#include "Corvale/testing/TaskGate.h"

#include <gtest/gtest.h>

#include <functional>

namespace Corvale {
namespace {

using testing::AccountHarness;
using Answer = AccountHarness::Answer;
using namespace std::chrono_literals;

// Expected whenever a request cannot reach the server, both from an offline restore and from an
// offline code request.
const QString networkSentence = QStringLiteral("暂时无法联网。已有登录信息会保留；若刚发送过验证码，请先检查邮箱。");
// Every sign-out path ends on this message, including a sign-out that was queued behind another
// operation.
const QString signedOutSentence = QStringLiteral("已退出登录。本机复盘和收藏仍会保留。");
// Used when a closure is reported by another client; the model's own request path reports closure
// with a different sentence.
const QString closedSentence = QStringLiteral("注销申请已提交，完成后会邮件通知。");

// The three gate flags are compared as one value, so a failure shows the whole triple at once.
struct Gates {
    bool isCheckingSession;
    bool requiresLogin;
    bool canEnterMainUI;

    bool operator==(const Gates&) const = default;
};

Gates gatesOf(const account::BackendAccountModel& model)
{
    return { model.isCheckingSession(), model.requiresLogin(), model.canEnterMainUI() };
}

TEST(AccountModelGates, EachSituationOpensItsGates)
{
    // Each row brings a fresh harness to one situation. Without a backend the main UI opens at
    // once. A configured model that has not checked yet keeps every gate closed while checking. A
    // saved session that could not be confirmed offline still opens the main UI.
    const struct {
        const char* name;
        bool configured;
        std::function<void(AccountHarness&)> reach;
        Gates expected;
    } cases[] = {
        { "no backend", false, [](AccountHarness&) {}, { false, false, true } },
        { "not yet checked", true, [](AccountHarness&) {}, { true, false, false } },
        { "signed in", true, [](AccountHarness& h) { h.signIn(); }, { false, false, true } },
        { "saved session, unconfirmed", true,
            [](AccountHarness& h) {
                h.saveSession();
                h.offline = true;
                runTask(h.model.restore());
            },
            { false, false, true } },
        { "signed out", true, [](AccountHarness& h) { runTask(h.model.restore()); }, { false, true, false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h(c.configured);
        c.reach(h);
        EXPECT_EQ(gatesOf(h.model), c.expected);
    }
}

TEST(AccountModelGates, ASavedSessionBeingCheckedKeepsTheMainWindowClosed)
{
    AccountHarness h;
    h.saveSession();
    // A stalled answer holds /v1/me until release. waitForStall makes sure the request is in
    // flight before the model's state is read.
    h.backend.script("/v1/me", Answer::stalled(AccountHarness::identity()));
    auto restore = h.model.restore();
    h.backend.waitForStall();
    EXPECT_TRUE(h.model.busy());
    EXPECT_TRUE(h.model.hasSavedSession());
    EXPECT_EQ(gatesOf(h.model), (Gates { true, false, false }));
    h.backend.release();
    runTask(std::move(restore));
    EXPECT_EQ(gatesOf(h.model), (Gates { false, false, true }));
}

TEST(AccountModelGates, AnOperationStartedDuringAnotherDoesNothing)
{
    AccountHarness h;
    h.saveSession();
    h.model.setEmail("a@example.com");
    h.backend.script("/v1/me", Answer::stalled(AccountHarness::identity()));
    auto restore = h.model.restore();
    h.backend.waitForStall();

    // A code request made during the stalled restore sends nothing. It is not queued either,
    // because no request goes out after the restore is released.
    runTask(h.model.requestCode());
    EXPECT_TRUE(h.model.busy()) << "the stalled restore still runs";
    EXPECT_EQ(h.sent("/api/auth/email-otp/send-verification-otp"), 0u);

    h.backend.release();
    runTask(std::move(restore));
    EXPECT_FALSE(h.model.busy());
    EXPECT_EQ(h.sent("/api/auth/email-otp/send-verification-otp"), 0u);
}

TEST(AccountModelRestore, WithoutBackendItSaysTheServiceIsNotOpen)
{
    AccountHarness h(false);
    runTask(h.model.restore());
    EXPECT_TRUE(h.model.hasCheckedSession());
    EXPECT_TRUE(h.model.hasError());
    EXPECT_EQ(h.model.message(), "账号服务尚未开放。本机转写和已有复盘仍可使用。");
    // With no backend there is no owner identity for local data.
    EXPECT_FALSE(h.model.localOwnerIdentity());
    EXPECT_EQ(h.events.codes(), QStringList { "account_unavailable" });
}

TEST(AccountModelRestore, WithoutStoredSessionItAsksForSignInSilently)
{
    AccountHarness h;
    runTask(h.model.restore());
    EXPECT_FALSE(h.model.hasSavedSession());
    EXPECT_TRUE(h.model.hasCheckedSession());
    EXPECT_TRUE(h.model.requiresLogin());
    EXPECT_EQ(h.model.message(), "");
    EXPECT_FALSE(h.model.hasError());
    // With no stored session there is nothing to confirm, so no request is sent and no message is
    // set.
    EXPECT_EQ(h.sentTotal(), 0u);
}

TEST(AccountModelRestore, OfflineTheSavedSessionStillOwnsTheLocalData)
{
    AccountHarness h;
    h.saveSession();
    h.offline = true;
    runTask(h.model.restore());
    EXPECT_TRUE(h.model.hasSavedSession());
    // savedAccountID comes from the stored session, while accountID stays empty because the server
    // never confirmed it. The owner identity joins the backend kind and that saved id, which lets
    // local data stay usable offline.
    EXPECT_EQ(h.model.savedAccountID(), AccountHarness::userID);
    EXPECT_FALSE(h.model.accountID());
    EXPECT_FALSE(h.model.busy());
    EXPECT_TRUE(h.model.canEnterMainUI());
    EXPECT_EQ(h.model.localOwnerIdentity(), "production_user_1");
    EXPECT_EQ(h.model.message(), networkSentence);
    EXPECT_EQ(h.events.codes(), QStringList { "account_network_error" });
}

TEST(AccountModelRestore, TheIdentityAnswerSetsTheAccountAndItsFlags)
{
    const struct {
        const char* extra;
        bool deletion;
        bool sync;
    } cases[] = {
        { "", false, false },
        { R"(,"accountDeletionAvailable":true,"reviewSyncAvailable":true)", true, true },
        { R"(,"accountDeletionAvailable":false,"reviewSyncAvailable":false)", false, false },
    };
    // Flags left out of the identity answer read as false. verifiedEmail stays empty because none
    // of these answers carries an email.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        AccountHarness h;
        h.saveSession();
        h.backend.script("/v1/me", AccountHarness::identity(AccountHarness::userID, c.extra));
        runTask(h.model.restore());
        EXPECT_EQ(h.model.accountID(), AccountHarness::userID);
        EXPECT_FALSE(h.model.verifiedEmail());
        EXPECT_EQ(h.model.accountDeletionAvailable(), c.deletion);
        EXPECT_EQ(h.model.reviewSyncAvailable(), c.sync);
        EXPECT_EQ(h.model.message(), "");
    }
}

TEST(AccountModelRestore, ASessionReplacedDuringTheCheckEndsItSilently)
{
    AccountHarness h;
    h.saveSession();
    h.backend.script("/v1/me", AccountHarness::identity());
    // The fourth load is the client's last check of the identity answer; the
    // model's own re-read follows.
    h.store->afterLoad = [&h](int loads) {
        if (loads == 4) {
            // The swap makes the model's own re-read see a different user, so the restore drops
            // the account without a message, an error or an event.
            h.saveSession(AccountHarness::otherUserID);
        }
    };
    runTask(h.model.restore());
    EXPECT_FALSE(h.model.accountID());
    EXPECT_FALSE(h.model.hasSavedSession());
    EXPECT_EQ(h.model.message(), "");
    EXPECT_FALSE(h.model.hasError());
    EXPECT_TRUE(h.events.codes().isEmpty());
}

TEST(AccountModelRestore, ARefusedSessionSignsOut)
{
    AccountHarness h;
    h.saveSession();
    // A 401 on the identity check removes the stored session and asks for sign-in again.
    h.backend.script("/v1/me", Answer::error(401, "UNAUTHORIZED"));
    runTask(h.model.restore());
    EXPECT_TRUE(h.model.requiresLogin());
    EXPECT_FALSE(h.store->stored);
    EXPECT_EQ(h.model.message(), "验证码不正确或登录已失效，请重新验证邮箱。");
    EXPECT_EQ(h.events.codes(), QStringList { "account_http_401" });
}

TEST(AccountModelRestore, RestoresAskedForDuringAnOperationRunOnceAfterIt)
{
    AccountHarness h;
    h.saveSession();
    h.backend.script("/v1/me", AccountHarness::identity());
    h.backend.script("/v1/me", AccountHarness::identity());
    testing::TaskGate keychain;
    // The gate holds the first restore at its store load, before any request is sent.
    h.store->loadGate = &keychain;
    auto first = h.model.restore();
    ASSERT_TRUE(h.model.busy());
    // Restores asked for while busy are folded into one remembered refresh, and nothing is sent
    // yet.
    for (int i = 0; i < 3; ++i) {
        runTask(h.model.restore());
    }
    EXPECT_TRUE(h.model.refreshRequested());
    EXPECT_EQ(h.sentTotal(), 0u);

    keychain.release();
    runTask(std::move(first));
    h.settle();
    EXPECT_FALSE(h.model.refreshRequested());
    // settle runs the remembered refresh once, so /v1/me goes out twice in total: once for the
    // first restore and once for all three later requests.
    EXPECT_EQ(h.sent("/v1/me"), 2u);
    EXPECT_TRUE(h.model.signedIn());
}

TEST(AccountModelRestore, DuringAServerRequestedWaitNothingIsSent)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    // The 429 starts a server-requested wait. The later restore sends nothing and keeps the wait
    // message, yet still counts the session as checked.
    h.backend.script("/api/auth/email-otp/send-verification-otp", Answer::error(429, "RATE_LIMITED"));
    runTask(h.model.requestCode());
    const QString waitSentence = h.model.message();
    h.saveSession();
    runTask(h.model.restore());
    EXPECT_EQ(h.sent("/v1/me"), 0u);
    EXPECT_EQ(h.model.message(), waitSentence);
    EXPECT_TRUE(h.model.hasCheckedSession());
}

TEST(AccountModelCodeRequest, AnswersAndRefusals)
{
    const std::string target = "/api/auth/email-otp/send-verification-otp";
    const struct {
        const char* name;
        QString email;
        std::optional<Answer> answer;
        bool offline;
        QString message;
        bool hasError;
        QStringList events;
        // The address's resend deadline afterwards, from the start.
        std::optional<std::chrono::seconds> blockedFor;
    } cases[] = {
        { "sent", " A@Example.com ", Answer {}, false, "验证码已发送，5 分钟内有效。", false,
            { "account_code_requested", "account_code_sent" }, 60s },
        { "refused address", "a@example", std::nullopt, false, "请输入有效的邮箱地址。", true, {}, std::nullopt },
        { "offline", "a@example.com", std::nullopt, true, networkSentence, true,
            { "account_code_requested", "account_network_error" }, 60s },
        { "429 for 120 s", "a@example.com", Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "120"), false,
            "请求较多，请在 120 秒 后重试。", true, { "account_code_requested", "account_http_429" }, 120s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.model.setEmail(c.email);
        if (c.answer) {
            h.backend.script(target, *c.answer);
        }
        h.offline = c.offline;
        runTask(h.model.requestCode());
        EXPECT_EQ(h.model.message(), c.message);
        EXPECT_EQ(h.model.hasError(), c.hasError);
        EXPECT_EQ(h.events.codes(), c.events);
        EXPECT_EQ(h.sent(target), c.answer ? 1u : 0u);
        const auto deadline = h.cooldown.deadline("a@example.com", testing::LoopbackBackend::origin);
        if (c.blockedFor) {
            EXPECT_EQ(deadline, AccountHarness::start + *c.blockedFor);
            EXPECT_FALSE(h.model.canRequestCode());
        } else {
            EXPECT_EQ(deadline, VerificationCodeCooldown::distantPast());
        }
    }
}

TEST(AccountModelCodeRequest, WaitsForTheResendDeadlineToTheSecond)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    runTask(h.model.requestCode());
    // At 59 s the address is still blocked: the second call sends nothing and logs no second
    // requested event.
    h.clock.advance(59s);
    EXPECT_FALSE(h.model.canRequestCode());
    runTask(h.model.requestCode());
    EXPECT_EQ(h.sent("/api/auth/email-otp/send-verification-otp"), 1u);
    EXPECT_EQ(h.events.count("account_code_requested"), 1);

    h.clock.advance(1s);
    EXPECT_TRUE(h.model.canRequestCode());
    h.model.setEmail("b@example.com");
    // Going back to the start time with another address is allowed, so one address's deadline does
    // not block another.
    h.clock.set(AccountHarness::start);
    EXPECT_TRUE(h.model.canRequestCode()) << "the cooldown is kept per address";
}

TEST(AccountModelCodeRequest, AServerWaitBlocksEveryOperationAndIsWordedBySize)
{
    const struct {
        const char* retryAfter;
        std::chrono::seconds wait;
        const char* sentence;
    } cases[] = {
        { nullptr, 60s, "请求较多，请在 60 秒 后重试。" },
        { "3599", 3599s, "请求较多，请在 3599 秒 后重试。" },
        { "3600", 3600s, "请求较多，请在 约 1 小时 后重试。" },
        { "3601", 3601s, "请求较多，请在 约 2 小时 后重试。" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        AccountHarness h;
        Answer answer = Answer::error(429, "RATE_LIMITED");
        if (c.retryAfter != nullptr) {
            answer.withHeader("Retry-After", c.retryAfter);
        }
        h.backend.script("/api/auth/sign-in/email-otp", answer);
        h.model.setEmail("a@example.com");
        h.model.setCode("123456");
        runTask(h.model.signIn());
        EXPECT_EQ(h.model.message(), c.sentence);
        EXPECT_EQ(h.model.retryAfter(), AccountHarness::start + c.wait);
        // sendAfter is no earlier than the server's wait, so the code button stays blocked by it
        // as well.
        EXPECT_GE(h.model.sendAfter(), AccountHarness::start + c.wait);

        // One second before the end, sign-in is refused without a second request, and the resend
        // button shows a one-second countdown and is disabled. At the deadline both become
        // available again.
        h.clock.set(AccountHarness::start + c.wait - 1s);
        EXPECT_FALSE(h.model.canSignIn());
        runTask(h.model.signIn());
        EXPECT_EQ(h.sent("/api/auth/sign-in/email-otp"), 1u);
        EXPECT_EQ(h.model.sendCodeButton(), (ResendButton { "1 秒后重发", false }));
        h.clock.set(AccountHarness::start + c.wait);
        EXPECT_TRUE(h.model.canSignIn());
        EXPECT_EQ(h.model.sendCodeButton(), (ResendButton { "发送验证码", true }));
    }
}

TEST(AccountModelSignIn, RefusedFieldsAreWordedWithoutARequest)
{
    const struct {
        const char* email;
        const char* code;
        const char* message;
    } cases[] = {
        { "not an address", "123456", "请输入有效的邮箱地址。" },
        { "a@example.com", "12345", "请输入 6 位数字验证码。" },
    };
    // Invalid fields are worded locally, with no request and no event.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        AccountHarness h;
        h.model.setEmail(c.email);
        h.model.setCode(c.code);
        EXPECT_FALSE(h.model.canSignIn());
        runTask(h.model.signIn());
        EXPECT_EQ(h.model.message(), c.message);
        EXPECT_TRUE(h.model.hasError());
        EXPECT_EQ(h.sentTotal(), 0u);
        EXPECT_TRUE(h.events.codes().isEmpty());
    }
}

TEST(AccountModelSignIn, SignsInKeepsTheAddressAndRecordsTheTermsOnce)
{
    AccountHarness h;
    h.model.setEmail(" a@example.com ");
    h.model.setCode(" 123456\n");
    h.backend.script("/api/auth/sign-in/email-otp", AccountHarness::signedIn());
    h.backend.script("/v1/me", AccountHarness::identity());
    runTask(h.model.signIn());

    // The request carries the trimmed email and code, while the email field keeps the text as
    // typed and the code field is cleared. The terms receipt is recorded once, with the user id,
    // the backend kind and the clock time.
    EXPECT_EQ(h.backend.requests().front().body, R"({"email":"a@example.com","otp":"123456"})");
    EXPECT_TRUE(h.model.signedIn());
    EXPECT_EQ(h.model.verifiedEmail(), "a@example.com");
    EXPECT_EQ(h.model.code(), "");
    EXPECT_EQ(h.model.email(), " a@example.com ");
    EXPECT_TRUE(h.model.hasCheckedSession());
    EXPECT_EQ(h.model.message(), "登录成功，之后会保持登录。");
    EXPECT_EQ(h.events.codes(), (QStringList { "account_sign_in_started", "account_sign_in_succeeded" }));
    ASSERT_EQ(h.receipts.size(), 1u);
    EXPECT_EQ(h.receipts.front(), std::make_tuple(QString("user_1"), QString("production"), AccountHarness::start));

    // While signed in, neither action is allowed. The total stays at the two requests made by the
    // sign-in (the code step and /v1/me).
    EXPECT_FALSE(h.model.canSignIn());
    EXPECT_FALSE(h.model.canRequestCode());
    runTask(h.model.signIn());
    runTask(h.model.requestCode());
    EXPECT_EQ(h.sentTotal(), 2u) << "nothing is sent while signed in";
}

TEST(AccountModelSignIn, AWrongCodeClearsTheAccount)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    h.model.setCode("123456");
    // A 401 on sign-in clears the typed code and records no terms receipt.
    h.backend.script("/api/auth/sign-in/email-otp", Answer::error(401, "INVALID_OTP"));
    runTask(h.model.signIn());
    EXPECT_EQ(h.model.message(), "验证码不正确或登录已失效，请重新验证邮箱。");
    EXPECT_EQ(h.model.code(), "");
    EXPECT_EQ(h.events.codes(), (QStringList { "account_sign_in_started", "account_http_401" }));
    EXPECT_TRUE(h.receipts.empty());
}

TEST(AccountModelSignIn, AnIdentityFailureAfterTheCodeLeavesAnUnconfirmedSession)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    h.model.setCode("123456");
    // The code was accepted but the identity check failed, so the session is saved yet
    // unconfirmed. The receipt is still recorded, since recording follows the code step.
    h.backend.script("/api/auth/sign-in/email-otp", AccountHarness::signedIn());
    h.backend.script("/v1/me", Answer::error(503, "UNAVAILABLE"));
    runTask(h.model.signIn());
    EXPECT_TRUE(h.model.hasSavedSession());
    EXPECT_EQ(h.model.savedAccountID(), AccountHarness::userID);
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_EQ(h.receipts.size(), 1u);
    EXPECT_EQ(h.model.message(), "服务暂不可用，请稍后刷新。已有登录信息会保留。");
}

TEST(AccountModelLogout, SignsOutHereAndOnTheServer)
{
    const struct {
        const char* name;
        std::optional<Answer> signOutAnswer;
        bool waiting;
        std::size_t signOutRequests;
        QStringList events;
    } cases[] = {
        { "server reached", Answer {}, false, 1, {} },
        { "server refuses", Answer::error(500, "INTERNAL"), false, 1, { "account_logout_remote_unavailable" } },
        { "during a server-requested wait", std::nullopt, true, 0, { "account_http_429" } },
    };
    // A refused remote sign-out still signs out locally and logs the remote failure. During a
    // server-requested wait no sign-out request goes out at all, and only the 429 from
    // revokeOthers is logged. In every case the typed email is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.signIn();
        if (c.waiting) {
            h.backend.script("/v1/me/sessions/revoke-others", Answer::error(429, "RATE_LIMITED"));
            runTask(h.model.revokeOthers());
        }
        if (c.signOutAnswer) {
            h.backend.script("/api/auth/sign-out", *c.signOutAnswer);
        }
        h.model.setEmail("a@example.com");
        runTask(h.model.logout());
        EXPECT_EQ(h.sent("/api/auth/sign-out"), c.signOutRequests);
        EXPECT_FALSE(h.store->stored);
        EXPECT_FALSE(h.model.signedIn());
        EXPECT_TRUE(h.model.requiresLogin());
        EXPECT_EQ(h.model.email(), "a@example.com");
        EXPECT_EQ(h.model.message(), signedOutSentence);
        EXPECT_FALSE(h.model.hasError());
        EXPECT_EQ(h.events.codes(), c.events);
    }
}

TEST(AccountModelLogout, ASignOutPressedDuringAnotherOperationRunsAfterIt)
{
    AccountHarness h;
    h.signIn();
    h.backend.script("/v1/me", Answer::stalled(AccountHarness::identity()));
    h.backend.script("/api/auth/sign-out", Answer {});
    auto restore = h.model.restore();
    h.backend.waitForStall();
    // A logout pressed during the stalled restore is remembered and does not act yet. Release and
    // settle then run it.
    runTask(h.model.logout());
    EXPECT_TRUE(h.model.signedIn()) << "not yet: the restore still runs";

    h.backend.release();
    runTask(std::move(restore));
    h.settle();
    EXPECT_EQ(h.sent("/api/auth/sign-out"), 1u);
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_FALSE(h.store->stored);
    EXPECT_EQ(h.model.message(), signedOutSentence);
}

TEST(AccountModelLogout, ARememberedSignOutKeepsItsSentenceOverARememberedRestore)
{
    AccountHarness h;
    h.signIn();
    h.backend.script("/v1/me", Answer::stalled(AccountHarness::identity()));
    h.backend.script("/api/auth/sign-out", Answer {});
    auto restore = h.model.restore();
    h.backend.waitForStall();
    // Both a restore and a logout are queued here. The logout wins: its sentence stays, the
    // refresh request is dropped, and no further /v1/me goes out after the sign-out.
    runTask(h.model.restore());
    runTask(h.model.logout());

    h.backend.release();
    runTask(std::move(restore));
    h.settle();
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_EQ(h.model.message(), signedOutSentence);
    EXPECT_FALSE(h.model.refreshRequested());
    EXPECT_EQ(h.sent("/v1/me"), 2u) << "no restore after the sign-out";
}

TEST(AccountModelLogout, ASessionAlreadyGoneIsSignedOutWithoutAFailedRemoteSignOut)
{
    AccountHarness h;
    h.saveSession();
    h.backend.script("/v1/me", Answer::error(401, "UNAUTHORIZED"));
    runTask(h.model.restore());
    // The 401 already removed the session, so logout sends no remote sign-out and adds no event.
    runTask(h.model.logout());
    EXPECT_EQ(h.model.message(), signedOutSentence);
    EXPECT_EQ(h.sent("/api/auth/sign-out"), 0u);
    EXPECT_EQ(h.events.codes(), QStringList { "account_http_401" });
}

TEST(AccountModelSignIn, TheSubmitButtonNeedsSomethingTypedAndNoOperation)
{
    const struct {
        const char* email;
        const char* code;
        // The button needs only something typed in either field, even blanks or an invalid
        // address. Both fields empty disables it, and so does a running operation.
        bool enabled;
    } cases[] = {
        { "", "", false },
        { " ", "", true },
        { "", " ", true },
        { "not an address", "", true },
    };
    for (const auto& c : cases) {
        AccountHarness h;
        h.model.setEmail(c.email);
        h.model.setCode(c.code);
        EXPECT_EQ(h.model.signInButtonEnabled(), c.enabled) << "'" << c.email << "' '" << c.code << "'";
    }
    AccountHarness busy;
    busy.model.setEmail("a@example.com");
    testing::TaskGate keychain;
    busy.store->loadGate = &keychain;
    auto restore = busy.model.restore();
    EXPECT_FALSE(busy.model.signInButtonEnabled());
    keychain.release();
    runTask(std::move(restore));
    EXPECT_TRUE(busy.model.signInButtonEnabled());
}

TEST(AccountModelLogout, LocallyForgetsOnlyThisComputersSession)
{
    AccountHarness h;
    h.signIn();
    // Only the stored session is removed; the server session is not revoked, so no sign-out
    // request is sent. Without a backend the model reports it could not remove the login and is
    // not left busy.
    runTask(h.model.logoutLocally());
    EXPECT_FALSE(h.store->stored);
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_EQ(h.model.message(), "这台电脑已退出。服务器会话未撤销；本机转写和复盘仍保留。");
    EXPECT_EQ(h.sent("/api/auth/sign-out"), 0u);

    AccountHarness unconfigured(false);
    runTask(unconfigured.model.logoutLocally());
    EXPECT_EQ(unconfigured.model.message(), "无法移除这台电脑的登录信息，请稍后重试。");
    EXPECT_FALSE(unconfigured.model.busy());
}

TEST(AccountModelRevoke, SignsOutOtherDevicesAndReadsTheAccountAgain)
{
    AccountHarness h;
    h.signIn();
    h.backend.script("/v1/me/sessions/revoke-others", Answer {});
    h.backend.script("/v1/me", AccountHarness::identity());
    // After revoking, the model reads the identity again, which is the second /v1/me after the
    // sign-in's.
    runTask(h.model.revokeOthers());
    EXPECT_EQ(h.model.message(), "其他设备已退出登录。");
    EXPECT_EQ(h.sent("/v1/me"), 2u);
    EXPECT_TRUE(h.model.signedIn());
}

TEST(AccountModelClosedAccount, AnotherAccountsClosureOnlyRemovesItsReceiptAndRunsTheHook)
{
    AccountHarness h;
    h.signIn();
    // The closure of another account removes only that account's receipt and runs the cleanup hook
    // with its owner identity. The current session and message are left untouched.
    h.accountTerms.record(AccountHarness::otherUserID, "production", AccountHarness::start);
    runTask(h.model.clearClosedAccount(AccountHarness::otherUserID, std::nullopt));
    EXPECT_TRUE(h.model.signedIn());
    EXPECT_TRUE(h.store->stored);
    EXPECT_EQ(h.model.message(), "");
    EXPECT_FALSE(h.accountTerms.receipt(AccountHarness::otherUserID, "production"));
    EXPECT_EQ(h.cleanups, std::vector<QString> { "production_user_2" });
}

TEST(AccountModelClosedAccount, AClosureOnTheOtherBackendKindLeavesThisAccountAlone)
{
    AccountHarness h;
    h.signIn();
    // true sends the cleanup to the staging identity, so the production account that is signed in
    // here keeps its session.
    runTask(h.model.clearClosedAccount(AccountHarness::userID, true));
    EXPECT_TRUE(h.model.signedIn());
    EXPECT_TRUE(h.store->stored);
    EXPECT_EQ(h.cleanups, std::vector<QString> { "staging_user_1" });
}

TEST(AccountModelClosedAccount, AClosedAccountAnswerClearsTheAccountAndCleansUpOnce)
{
    AccountHarness h;
    h.signIn();
    // An ACCOUNT_CLOSED 401 clears the session and runs the cleanup once for this account. It is
    // reported as a plain message, not an error.
    h.backend.script("/v1/me/sessions/revoke-others", Answer::error(401, "ACCOUNT_CLOSED"));
    runTask(h.model.revokeOthers());
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_FALSE(h.store->stored);
    EXPECT_EQ(h.model.message(), "账号已注销。");
    EXPECT_FALSE(h.model.hasError());
    EXPECT_EQ(h.cleanups, std::vector<QString> { "production_user_1" });
    EXPECT_TRUE(h.events.codes().contains("account_http_401"));
}

TEST(AccountModelClosedAccount, AClosureFoundByAnotherRequestIsReportedToo)
{
    AccountHarness h;
    h.signIn();
    h.backend.script("/v1/me/sessions/revoke-others", Answer::error(401, "ACCOUNT_CLOSED"));
    // As the composition root wires every client of the backend.
    const auto reviewClient = h.client();
    // The separate client's call still throws, but the report it makes updates the model and runs
    // the cleanup once.
    reviewClient->reportClosedAccountsTo(&h.model);
    EXPECT_THROW(runTask(reviewClient->revokeOtherSessions()), BackendClientError);
    EXPECT_FALSE(h.model.signedIn());
    EXPECT_EQ(h.model.message(), closedSentence);
    EXPECT_FALSE(h.model.hasError());
    EXPECT_EQ(h.cleanups, std::vector<QString> { "production_user_1" });
}

} // namespace
} // namespace Corvale
