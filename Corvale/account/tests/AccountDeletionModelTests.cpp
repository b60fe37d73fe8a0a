/*
 * Drives AccountDeletionModel against the loopback backend from AccountHarness, with the deletion
 * checkpoint held in a separate fake credential store. A submit runs in a fixed order that the
 * tests check: exact confirmation, reverification through the email sign-in endpoint, saving an
 * operation-ID-and-status-token checkpoint, the deletion request, and then, on a confirmed answer,
 * the closed-account clean-up followed by removal of the checkpoint. When the answer is missing,
 * cannot be decoded or names another operation, the model asks the per-operation status endpoint.
 * restore resolves a checkpoint left by an earlier run the same way. Stalled answers and TaskGate
 * hold a request or keychain read open, so busy states can be observed midway.
 */
#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/tests/AccountHarness.h"
#include "Corvale/testing/TaskGate.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::AccountHarness;
using testing::FakeCredentialStore;
using Answer = AccountHarness::Answer;
using namespace std::chrono_literals;

// Notices the tests expect verbatim: after a confirmed deletion, when the request was not made or
// not accepted, and when the outcome could not be confirmed.
const QString submitted = QStringLiteral("注销申请已提交，完成后会邮件通知。");
const QString notSubmitted = QStringLiteral("验证失败或无法保存进度，尚未提交注销。");
const QString unconfirmed = QStringLiteral("暂时无法确认是否提交成功，请联网后重试。");
const std::string deleteTarget = "/v1/me/delete-account";
const std::string signInTarget = "/api/auth/sign-in/email-otp";
// A well-formed checkpoint token is this 36-character UUID, a colon and the 64-character
// statusToken, 101 characters in all; the status token is the bearer credential of status queries.
const QString operationID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString statusToken = QString(64, u'a');

// A signed-in account model and the deletion model beside it, with the
// checkpoint in a store of its own. The clean-up hook notes whether the
// checkpoint was still stored when it ran.
class DeletionTest : public ::testing::Test {
protected:
    // Signs in as userID first, so submits have an account to close. The hook replaces the
    // harness's recorder and stores each owner together with whether a checkpoint was still saved,
    // which lets tests prove the clean-up ran before the checkpoint was removed.
    DeletionTest()
    {
        account.signIn();
        account.model.closedAccountCleanup = [this](QString owner) -> QCoro::Task<> {
            cleanups.emplace_back(owner, checkpoints->stored.has_value());
            co_return;
        };
    }

    // Builds a model on a fresh client but with the same checkpoint store, account model, clock
    // and cooldown. Recreating it therefore stands for a relaunch that finds whatever checkpoint
    // the previous model left.
    std::unique_ptr<AccountDeletionModel> makeModel()
    {
        return std::make_unique<AccountDeletionModel>(
            account.client(), checkpoints, account.model, account.clock, account.cooldown);
    }

    // Submits for userID with a valid code and the exact phrase, unless a case overrides them.
    QCoro::Task<> submit(const QString& code = "123456", const QString& confirmation = "注销账号")
    {
        return deletion->submit(AccountHarness::userID, "a@example.com", code, confirmation);
    }

    // Makes the email-code sign-in succeed for userID, the reverification every submit needs
    // before anything is saved.
    void scriptReverification() { account.backend.script(signInTarget, AccountHarness::signedIn()); }

    // A 200 deletion status; passing another id gives an answer for a different operation.
    static Answer deletionAnswer(const std::string& status, const QString& id = operationID)
    {
        return Answer::json(200, R"({"operationID":")" + id.toStdString() + R"(","status":")" + status + R"("})");
    }

    static std::string statusTarget(const QString& id = operationID)
    {
        return "/v1/account-deletion/" + id.toStdString();
    }

    // The checkpoint a previous run of `user` left behind.
    void leaveCheckpoint(
        const QString& user = AccountHarness::userID, const QString& token = operationID + ":" + statusToken)
    {
        // The default token is well-formed, so restore and a retry can use it; tests pass
        // malformed ones to see them refused.
        checkpoints->stored = BackendCredential { user, token };
    }

    std::vector<testing::LoopbackBackend::Request> requestsTo(const std::string& target) const
    {
        std::vector<testing::LoopbackBackend::Request> found;
        for (const auto& request : account.backend.requests()) {
            if (request.target == target) {
                found.push_back(request);
            }
        }
        return found;
    }

    AccountHarness account;
    std::shared_ptr<FakeCredentialStore> checkpoints = std::make_shared<FakeCredentialStore>();
    std::vector<std::pair<QString, bool>> cleanups;
    // Declared after account and checkpoints, which makeModel reads, so both exist when this
    // initializer runs.
    std::unique_ptr<AccountDeletionModel> deletion = makeModel();
};

TEST_F(DeletionTest, IgnoresASubmitThatIsNotConfirmedExactly)
{
    // Each case misses by one thing: a space after or before the phrase, a variant character in
    // it, no phrase, five digits, no code, or full-width digits.
    const struct {
        const char* code;
        const char* confirmation;
    } cases[] = {
        { "123456", "注销账号 " },
        { "123456", " 注销账号" },
        { "123456", "注销帐号" },
        { "123456", "" },
        { "12345", "注销账号" },
        { "", "注销账号" },
        { "１２３４５６", "注销账号" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confirmation);
        EXPECT_FALSE(deletion->canSubmit(c.code, c.confirmation));
        runTask(submit(c.code, c.confirmation));
        EXPECT_EQ(deletion->message(), "");
        EXPECT_FALSE(deletion->hasError());
        // A refused submit must not even save a checkpoint.
        EXPECT_FALSE(checkpoints->stored);
    }
    // Nor does it reverify: no sign-in request goes out across all seven cases.
    EXPECT_EQ(account.sent(signInTarget), 0u);
    // Spaces around the code are trimmed, unlike spaces around the phrase.
    EXPECT_TRUE(deletion->canSubmit(" 123456 ", "注销账号"));
}

TEST_F(DeletionTest, SavesTheCheckpointBeforeAskingAndCleansUpBeforeRemovingIt)
{
    scriptReverification();
    // The stalled deletion answer holds the request open, so the state between saving the
    // checkpoint and hearing back can be checked.
    account.backend.script(deleteTarget, Answer::stalled());
    auto running = submit(" 123456 ");
    account.pumpUntil([this] { return account.sent(deleteTarget) == 1; });
    account.backend.waitForStall();
    EXPECT_TRUE(deletion->busy());
    ASSERT_TRUE(checkpoints->stored);
    EXPECT_EQ(checkpoints->stored->userID, AccountHarness::userID);
    // pending mirrors the saved checkpoint while the request is out.
    EXPECT_EQ(deletion->pending(), checkpoints->stored);

    const auto sent = requestsTo(deleteTarget).back();
    const auto body = Platform::json::parse(sent.body);
    const QString token = checkpoints->stored->token;
    // A 36-character operation ID, a colon and 64 status-token characters make 101.
    EXPECT_EQ(token.size(), 101);
    EXPECT_EQ(QString::fromStdString(body["operationID"].get<std::string>()), token.section(':', 0, 0));
    EXPECT_EQ(QString::fromStdString(body["statusToken"].get<std::string>()), token.section(':', 1, 1));
    EXPECT_EQ(body["confirmation"], "注销账号");
    // The code reached sign-in trimmed.
    EXPECT_EQ(requestsTo(signInTarget).back().body, R"({"email":"a@example.com","otp":"123456"})");

    // The stalled answer's default body is not an acceptance: hand the
    // status query an answer for this operation.
    const QString id = token.section(':', 0, 0);
    account.backend.script(statusTarget(id), deletionAnswer("processing", id));
    account.backend.release();
    runTask(std::move(running));
    EXPECT_EQ(deletion->status(), "processing");
    EXPECT_EQ(deletion->message(), submitted);
    EXPECT_FALSE(deletion->pending());
    EXPECT_FALSE(checkpoints->stored);
    ASSERT_EQ(cleanups.size(), 1u);
    // The clean-up ran once, for owner production_user_1, while the checkpoint was still stored;
    // the checkpoint was removed and the account signed out only after that.
    EXPECT_EQ(cleanups.front(), std::make_pair(QString("production_user_1"), true));
    EXPECT_FALSE(account.model.signedIn());
}

TEST_F(DeletionTest, AnAnswerThatDoesNotDecodeIsLeftToTheStatusQuery)
{
    scriptReverification();
    account.backend.script(deleteTarget, Answer::stalled());
    auto running = submit();
    account.pumpUntil([this] { return account.sent(deleteTarget) == 1; });
    account.backend.waitForStall();
    // The model generated this ID, so the test reads it from the saved checkpoint.
    const QString id = checkpoints->stored->token.section(':', 0, 0);
    account.backend.release();
    runTask(std::move(running));
    // "{}" is no deletion status; the status query finds nothing (404), so
    // the outcome stays open and the checkpoint is kept.
    EXPECT_EQ(deletion->message(), unconfirmed);
    EXPECT_TRUE(deletion->hasError());
    EXPECT_EQ(deletion->pending(), checkpoints->stored);
    // Exactly one status query went out for the generated operation.
    EXPECT_EQ(account.sent(statusTarget(id)), 1u);
    EXPECT_FALSE(deletion->busy());
}

TEST_F(DeletionTest, ARetryBySameUserSendsTheSameOperationAgain)
{
    leaveCheckpoint();
    runTask(deletion->restore());
    EXPECT_EQ(deletion->message(), unconfirmed) << "the status query answered 404";
    EXPECT_TRUE(checkpoints->stored);

    scriptReverification();
    account.backend.script(deleteTarget, deletionAnswer("processing"));
    runTask(submit());
    const auto body = Platform::json::parse(requestsTo(deleteTarget).back().body);
    // The retry reuses the checkpoint's operation ID and status token instead of minting new ones,
    // so a repeated submit names the same operation.
    EXPECT_EQ(body["operationID"], operationID.toStdString());
    EXPECT_EQ(body["statusToken"], statusToken.toStdString());
    EXPECT_EQ(deletion->message(), submitted);
    // A processing answer for that ID confirms the deletion, and the checkpoint goes.
    EXPECT_FALSE(checkpoints->stored);
}

TEST_F(DeletionTest, OutcomesOfTheDeletionRequest)
{
    // statusAnswer scripts the status query when set. failRemovals makes checkpoint removal fail.
    // kept says whether the checkpoint survives in both the store and pending. cleanups counts
    // clean-up runs.
    const struct {
        const char* name;
        Answer answer;
        std::optional<Answer> statusAnswer;
        bool failRemovals;
        QString message;
        bool hasError;
        bool kept;
        std::size_t cleanups;
    } cases[] = {
        { "accepted", deletionAnswer("processing"), std::nullopt, false, submitted, false, false, 1 },
        { "accepted, checkpoint not removable", deletionAnswer("processing"), deletionAnswer("processing"), true,
            unconfirmed, true, true, 2 },
        { "rejected 403", Answer::error(403, "FORBIDDEN"), std::nullopt, false, "注销未提交，请重新验证后再试。", true,
            false, 0 },
        { "rejected 400, checkpoint not removable", Answer::error(400, "BAD_REQUEST"), std::nullopt, true, notSubmitted,
            true, true, 0 },
        { "answered completed", deletionAnswer("completed"), deletionAnswer("completed"), false, submitted, false,
            false, 1 },
        { "answered for another operation", deletionAnswer("processing", "00000000-0000-4000-8000-000000000000"),
            deletionAnswer("needs_attention"), false, submitted, false, false, 1 },
        { "server error, status unknown", Answer::error(500, "INTERNAL"), Answer::error(404, "NOT_FOUND"), false,
            unconfirmed, true, true, 0 },
        { "server error, then confirmed", Answer::error(502, "BAD_GATEWAY"), deletionAnswer("processing"), false,
            submitted, false, false, 1 },
    };
    // A mismatched operation ID sends the model to the status query, whose needs_attention still
    // counts as submitted. A 403 drops the checkpoint without clean-up and has its own notice. A
    // failed removal after acceptance keeps the checkpoint, ends unconfirmed and runs the clean-up
    // twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cleanups.clear();
        checkpoints->stored.reset();
        checkpoints->failRemovals = c.failRemovals;
        // A fresh model over a cleared store for each case, so no case sees another's checkpoint
        // or outcome.
        deletion = makeModel();
        leaveCheckpoint();
        runTask(deletion->restore()); // unconfirmed (404): the checkpoint is now pending
        account.backend.script(signInTarget, AccountHarness::signedIn());
        account.backend.script(deleteTarget, c.answer);
        if (c.statusAnswer) {
            account.backend.script(statusTarget(), *c.statusAnswer);
        }
        runTask(submit());
        EXPECT_EQ(deletion->message(), c.message);
        EXPECT_EQ(deletion->hasError(), c.hasError);
        EXPECT_EQ(checkpoints->stored.has_value(), c.kept);
        EXPECT_EQ(deletion->pending().has_value(), c.kept);
        EXPECT_EQ(cleanups.size(), c.cleanups);
        for (const auto& [owner, checkpointStored] : cleanups) {
            EXPECT_TRUE(checkpointStored) << "the clean-up runs before the checkpoint goes";
        }
        EXPECT_FALSE(deletion->busy());
    }
}

TEST_F(DeletionTest, AReverificationOrSaveFailureSendsNothing)
{
    // Reverification fails with a wrong code or yields another account, or the checkpoint store
    // refuses to save; each must stop before the deletion request.
    const struct {
        const char* name;
        Answer signInAnswer;
        bool failSaves;
    } cases[] = {
        { "wrong code", Answer::error(401, "INVALID_OTP"), false },
        { "code of another account", AccountHarness::signedIn(AccountHarness::otherUserID), false },
        { "keychain refuses", AccountHarness::signedIn(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        checkpoints->failSaves = c.failSaves;
        account.backend.script(signInTarget, c.signInAnswer);
        runTask(submit());
        EXPECT_EQ(deletion->message(), notSubmitted);
        EXPECT_TRUE(deletion->hasError());
        EXPECT_FALSE(checkpoints->stored);
        EXPECT_FALSE(deletion->pending());
    }
    // Checked once for all three cases: the deletion endpoint was never called.
    EXPECT_TRUE(requestsTo(deleteTarget).empty());
}

TEST_F(DeletionTest, ARelaunchResolvesTheCheckpointLeftBehind)
{
    for (const char* state : { "processing", "completed", "needs_attention" }) {
        SCOPED_TRACE(state);
        cleanups.clear();
        // The checkpoint belongs to user_2 while user_1 is signed in, and a new model stands for
        // the relaunch.
        leaveCheckpoint(AccountHarness::otherUserID);
        deletion = makeModel();
        account.backend.script(statusTarget(), deletionAnswer(state));
        runTask(deletion->restore());
        EXPECT_EQ(deletion->status(), state);
        EXPECT_EQ(deletion->message(), submitted);
        EXPECT_FALSE(deletion->hasError());
        EXPECT_FALSE(checkpoints->stored);
        // Every status the backend reports, needs_attention included, resolves as submitted. Each
        // clears the checkpoint and cleans up for production_user_2 while the checkpoint is still
        // stored.
        EXPECT_EQ(cleanups, (std::vector<std::pair<QString, bool>> { { "production_user_2", true } }));
        EXPECT_TRUE(account.model.signedIn()) << "another account's closure leaves this one signed in";
    }
    const auto status = account.backend.requests().back();
    // The last request is a status query, authorised by the token part of the checkpoint rather
    // than by the session token.
    EXPECT_EQ(status.headers.value("Authorization"), "Bearer " + statusToken.toStdString());
}

TEST_F(DeletionTest, AMalformedCheckpointCannotBeResolvedOrReused)
{
    const QString uuid = operationID;
    // Each differs from a good token in one way: upper-case hex, one character short, a third
    // field, no colon, an ID that is not a UUID, or a non-hex last character.
    const QString cases[] = {
        uuid + ":" + QString(64, u'A'),
        uuid + ":" + QString(63, u'a'),
        uuid + ":" + statusToken + ":x",
        uuid + statusToken,
        "not-a-uuid:" + statusToken,
        uuid + ":" + QString(63, u'a') + "g",
    };
    for (const QString& token : cases) {
        SCOPED_TRACE(token.toStdString());
        leaveCheckpoint(AccountHarness::userID, token);
        deletion = makeModel();
        runTask(deletion->restore());
        EXPECT_EQ(deletion->message(), unconfirmed);
        // A malformed checkpoint is never queried, yet it is not deleted either.
        EXPECT_TRUE(checkpoints->stored);

        scriptReverification();
        runTask(submit());
        EXPECT_EQ(deletion->message(), notSubmitted);
        // Submit refuses to reuse it and leaves it exactly as stored.
        EXPECT_EQ(checkpoints->stored->token, token);
    }
    EXPECT_TRUE(requestsTo(deleteTarget).empty());
    // Neither a status query nor a deletion request went out for any case.
    EXPECT_EQ(account.backend.requestCount(statusTarget()), 0u);
}

TEST_F(DeletionTest, AnUnreadableCheckpointIsOnlyRecorded)
{
    checkpoints->failLoads = true;
    runTask(deletion->restore());
    EXPECT_EQ(deletion->message(), "");
    EXPECT_FALSE(deletion->busy());
    // A failed load shows nothing and leaves the model idle; only the diagnostic event records it.
    EXPECT_EQ(account.events.count("account_closure_checkpoint_unreadable"), 1);
}

TEST_F(DeletionTest, ASubmitDuringTheCheckpointReadIsIgnored)
{
    leaveCheckpoint();
    testing::TaskGate keychain;
    // The gate holds the checkpoint read, which keeps restore busy.
    checkpoints->loadGate = &keychain;
    auto restoring = deletion->restore();
    EXPECT_TRUE(deletion->busy());
    scriptReverification();
    // Submitting meanwhile returns at once: no sign-in request goes out and the checkpoint is
    // untouched.
    runTask(submit());
    EXPECT_EQ(account.sent(signInTarget), 0u);
    EXPECT_EQ(checkpoints->stored->token, operationID + ":" + statusToken);

    account.backend.script(statusTarget(), deletionAnswer("processing"));
    keychain.release();
    // Once released, restore resolves the held checkpoint as usual.
    runTask(std::move(restoring));
    EXPECT_EQ(deletion->message(), submitted);
    EXPECT_FALSE(deletion->busy());
}

TEST_F(DeletionTest, AnotherAccountsPendingDeletionIsExplained)
{
    leaveCheckpoint(AccountHarness::otherUserID);
    runTask(deletion->restore());
    scriptReverification();
    // The unresolved checkpoint of user_2 blocks user_1's submit before reverification, with its
    // own notice and event, and stays in place.
    runTask(submit());
    EXPECT_EQ(deletion->message(), "另一个账号的注销仍在处理中，请稍后再试。");
    EXPECT_TRUE(deletion->hasError());
    EXPECT_EQ(account.sent(signInTarget), 0u);
    EXPECT_EQ(account.events.count("account_closure_other_account_pending"), 1);
    EXPECT_EQ(checkpoints->stored->userID, AccountHarness::otherUserID);
}

TEST_F(DeletionTest, SendingACodeStartsTheSharedCountdown)
{
    const std::string target = "/api/auth/email-otp/send-verification-otp";
    // A plain success starts a 60-second countdown. A 429 with Retry-After 120 waits 120 seconds,
    // but one with 10 still waits 60, so 60 is the floor.
    const struct {
        QString email;
        Answer answer;
        QString message;
        std::chrono::seconds blockedFor;
    } cases[] = {
        { "sent@example.com", Answer {}, "验证码已发送。", 60s },
        { "wait-120@example.com", Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "120"),
            "暂时无法发送验证码，请稍后重试。", 120s },
        { "wait-10@example.com", Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "10"),
            "暂时无法发送验证码，请稍后重试。", 60s },
    };
    for (const auto& c : cases) {
        const QString& email = c.email;
        SCOPED_TRACE(email.toStdString());
        account.backend.script(target, c.answer);
        // Counted before the first send, so the second send in each case must add nothing.
        const std::size_t before = account.sent(target);
        runTask(deletion->sendCode(email));
        EXPECT_EQ(deletion->message(), c.message);
        EXPECT_EQ(deletion->sendAfter(email), AccountHarness::start + c.blockedFor);
        // Pointing the sign-in form at the same address reads the same cooldown entry.
        account.model.setEmail(email);
        EXPECT_EQ(account.model.sendAfter(), deletion->sendAfter(email)) << "one countdown for both screens";

        // The button title counts the blocked seconds, and the button is disabled.
        EXPECT_EQ(deletion->sendCodeButton(email),
            (ResendButton { QString("%1 秒后重发").arg(c.blockedFor.count()), false }));
        runTask(deletion->sendCode(email));
        EXPECT_EQ(account.sent(target), before + 1) << "nothing is sent during the countdown";
    }
}

TEST_F(DeletionTest, PreparingTheSheetClearsTheLastOutcomeUnlessBusy)
{
    account.backend.script(statusTarget(), deletionAnswer("processing"));
    leaveCheckpoint();
    runTask(deletion->restore());
    ASSERT_EQ(deletion->status(), "processing");

    // A second restore, held at the checkpoint read, keeps the model busy while the sheet is
    // prepared.
    leaveCheckpoint();
    testing::TaskGate keychain;
    checkpoints->loadGate = &keychain;
    auto restoring = deletion->restore();
    deletion->prepareConfirmation();
    EXPECT_EQ(deletion->status(), "processing") << "nothing changes while busy";
    account.backend.script(statusTarget(), deletionAnswer("completed"));
    keychain.release();
    runTask(std::move(restoring));

    // Once the model is idle again, preparing clears the status, message and error.
    deletion->prepareConfirmation();
    EXPECT_EQ(deletion->status(), "");
    EXPECT_EQ(deletion->message(), "");
    EXPECT_FALSE(deletion->hasError());
}

TEST(AccountDeletionWithoutBackend, DoesNothing)
{
    AccountHarness account(false);
    // No client and no checkpoint store: restore, sendCode and submit all return without a notice,
    // a pending checkpoint or a cooldown entry.
    AccountDeletionModel deletion(
        nullptr, nullptr, account.model, account.clock, account.cooldown, testing::executors().io);
    runTask(deletion.restore());
    runTask(deletion.sendCode("a@example.com"));
    runTask(deletion.submit("user_1", "a@example.com", "123456", "注销账号"));
    EXPECT_EQ(deletion.message(), "");
    EXPECT_FALSE(deletion.pending());
    EXPECT_EQ(deletion.sendAfter("a@example.com"), VerificationCodeCooldown::distantPast());
}

} // namespace
} // namespace Corvale
