/*
 * Checks AccountDeletionSheetContent, the view state computed from the signed-in account model and
 * the deletion model, which share the harness's clock and cooldown. Each check builds the content
 * afresh through content(), so it reflects both models at that moment. The checks cover whether
 * the page button is shown and enabled, whether submit is enabled for a code and phrase, the send
 * button's countdown, the address the sheet verifies, and whether a submit closes the sheet.
 */
#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/AccountDeletionSheetContent.h"
#include "Corvale/account/tests/AccountHarness.h"
#include "Corvale/testing/TaskGate.h"

#include <gtest/gtest.h>

#include <optional>

namespace Corvale {
namespace {

using testing::AccountHarness;
using Answer = AccountHarness::Answer;
using namespace std::chrono_literals;

// Extra identity fields appended after userID and environment: an email and the flag that offers
// deletion.
const std::string identityWithDeletion = R"(,"email":"a@example.com","accountDeletionAvailable":true)";

class DeletionSheetContentTest : public ::testing::Test {
protected:
    // Restores the account model from a saved session, with /v1/me answering the given identity;
    // calling it again replaces the identity.
    void signIn(const std::string& identity = identityWithDeletion)
    {
        account.saveSession();
        account.backend.script("/v1/me", AccountHarness::identity(AccountHarness::userID, identity));
        runTask(account.model.restore());
    }

    AccountDeletionSheetContent content(const QString& code = {}, const QString& confirmation = {}) const
    {
        return AccountDeletionSheetContent::of(account.model, deletion, code, confirmation);
    }

    AccountHarness account;
    std::shared_ptr<testing::FakeCredentialStore> checkpoints = std::make_shared<testing::FakeCredentialStore>();
    // Built after account and checkpoints, which its initializer reads.
    AccountDeletionModel deletion { account.client(), checkpoints, account.model, account.clock, account.cooldown };
};

TEST_F(DeletionSheetContentTest, ThePageButtonNeedsASignedInAccountWhoseBackendOffersDeletion)
{
    EXPECT_FALSE(AccountDeletionSheetContent::showsPageButton(account.model)) << "nobody signed in";
    signIn(R"(,"email":"a@example.com")");
    EXPECT_FALSE(AccountDeletionSheetContent::showsPageButton(account.model)) << "no deletion offered";
    signIn();
    // The button is shown only once the account is signed in and deletion is offered.
    EXPECT_TRUE(AccountDeletionSheetContent::showsPageButton(account.model));
    EXPECT_TRUE(AccountDeletionSheetContent::pageButtonEnabled(account.model, deletion));
    EXPECT_EQ(AccountDeletionSheetContent::pageButtonTitle(), "注销账号…");
}

TEST_F(DeletionSheetContentTest, ThePageButtonWaitsWhileEitherModelIsBusy)
{
    signIn();
    const struct {
        const char* name;
        bool accountBusy;
        bool deletionBusy;
        bool enabled;
    } cases[] = {
        { "neither busy", false, false, true },
        { "the account model busy", true, false, false },
        { "the deletion model busy", false, true, false },
        { "both busy", true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QCoro::Task<>> restoring;
        // A stalled /v1/me keeps the account model's restore busy until it is released.
        if (c.accountBusy) {
            account.backend.script(
                "/v1/me", Answer::stalled(AccountHarness::identity(AccountHarness::userID, identityWithDeletion)));
            restoring = account.model.restore();
            account.backend.waitForStall();
        }
        testing::TaskGate keychain;
        std::optional<QCoro::Task<>> resolving;
        // The gated checkpoint read keeps the deletion model busy.
        if (c.deletionBusy) {
            checkpoints->loadGate = &keychain;
            resolving = deletion.restore();
        }
        ASSERT_EQ(account.model.busy(), c.accountBusy);
        ASSERT_EQ(deletion.busy(), c.deletionBusy);
        EXPECT_EQ(AccountDeletionSheetContent::pageButtonEnabled(account.model, deletion), c.enabled);

        // Releasing both lets each iteration start idle. The gate pointer is cleared because the
        // gate goes out of scope at the end of the loop body.
        if (restoring) {
            account.backend.release();
            runTask(std::move(*restoring));
        }
        if (resolving) {
            keychain.release();
            runTask(std::move(*resolving));
            checkpoints->loadGate = nullptr;
        }
        ASSERT_TRUE(account.model.signedIn());
    }
}

TEST_F(DeletionSheetContentTest, PermanentDeletionNeedsTheExactPhraseAndASixDigitCode)
{
    signIn();
    const struct {
        const char* code;
        const char* confirmation;
        bool enabled;
    } cases[] = {
        { "", "注销账号", false },
        { "12345", "注销账号", false },
        { "123456", "注销账号 ", false },
        { "123456", "", false },
        { "123456", "注销账号", true },
    };
    for (const auto& c : cases) {
        // Only a six-digit code with the phrase exactly as written enables submit; a trailing
        // space disables it.
        EXPECT_EQ(content(c.code, c.confirmation).submitEnabled, c.enabled) << c.code << "/" << c.confirmation;
    }
}

TEST_F(DeletionSheetContentTest, TheSendButtonCountsDownWithTheSignInFormForTheSameAddress)
{
    signIn();
    EXPECT_TRUE(content().verifies());
    EXPECT_EQ(content().sendButton, (ResendButton { "发送验证码", true }));

    // The sign-in form uses the same address, so both read one cooldown entry.
    account.model.setEmail("a@example.com");
    account.backend.script("/api/auth/email-otp/send-verification-otp", Answer {});
    runTask(deletion.sendCode("a@example.com"));
    EXPECT_EQ(content().sendButton, (ResendButton { "60 秒后重发", false }));
    EXPECT_EQ(account.model.sendCodeButton().title, "60 秒后重发") << "one table for both screens";
    // After 59 of the 60 seconds, one second remains. At 60 the button is back to its sending
    // title and enabled.
    account.clock.advance(59s);
    EXPECT_EQ(content().sendButton.title, "1 秒后重发");
    account.clock.advance(1s);
    EXPECT_EQ(content().sendButton, (ResendButton { "发送验证码", true }));
}

TEST_F(DeletionSheetContentTest, WithoutAVerifiedAddressTheSheetOnlyCloses)
{
    account.saveSession();
    // The identity offers deletion but has no email, so there is no address to send a code to.
    account.backend.script(
        "/v1/me", AccountHarness::identity(AccountHarness::userID, R"(,"accountDeletionAvailable":true)"));
    runTask(account.model.restore());
    ASSERT_TRUE(account.model.accountID());
    EXPECT_FALSE(content().verifies());
    EXPECT_FALSE(content().email);
}

TEST_F(DeletionSheetContentTest, ASubmitClosesTheSheetOnlyOnceTheBackendHoldsTheRequest)
{
    signIn();
    EXPECT_FALSE(AccountDeletionSheetContent::closesAfterSubmit(deletion));

    // A failed reverification leaves an error notice and keeps the sheet open.
    account.backend.script("/api/auth/sign-in/email-otp", Answer::error(400, "INVALID_OTP"));
    runTask(deletion.submit(AccountHarness::userID, "a@example.com", "123456", "注销账号"));
    EXPECT_FALSE(AccountDeletionSheetContent::closesAfterSubmit(deletion));
    EXPECT_TRUE(content().noticeIsError);
    EXPECT_FALSE(content().notice.isEmpty());

    // A deletion the backend holds, as a resolution reports it.
    const QString operationID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // A well-formed checkpoint for userID, which restore resolves with a processing answer.
    checkpoints->stored = BackendCredential { AccountHarness::userID, operationID + ":" + QString(64, u'a') };
    account.backend.script("/v1/account-deletion/" + operationID.toStdString(),
        Answer::json(200, R"({"operationID":")" + operationID.toStdString() + R"(","status":"processing"})"));
    runTask(deletion.restore());
    EXPECT_TRUE(AccountDeletionSheetContent::closesAfterSubmit(deletion)) << deletion.message().toStdString();
}

} // namespace
} // namespace Corvale
