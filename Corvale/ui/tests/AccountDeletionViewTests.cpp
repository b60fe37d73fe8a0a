/*
 * Drives the account deletion section and its sheet through real clicks and typed text against the
 * scripted backend of the AccountScreens harness, then checks what the sheet shows, enables and
 * sends. Each test builds the section with make(), opens the sheet with open() and fills both
 * fields with type(). Backend answers are scripted before the click that sends the request they
 * serve. The full submit test stalls the deletion request so it can inspect the sheet while the
 * request runs, then scripts the status lookup and releases the backend. The other tests cover the
 * enabling rules, the resend countdown, a failed verification, and dismissals that send nothing.
 */
#include "Corvale/ui/account/AccountDeletionSheet.h"
#include "Corvale/ui/account/AccountDeletionView.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;
using ui_testing::AccountScreens;
using ui_testing::deleteTarget;
using ui_testing::requestCodeTarget;
using ui_testing::signInTarget;
using namespace std::chrono_literals;

// The harness is a protected base, so tests reach backend, accountModel, accountDeletion and
// deletionCheckpoints directly. window owns the section, and view is a non-owning pointer into it.
class AccountDeletionViewTest : public ::testing::Test, protected AccountScreens {
protected:
    // The section in a window, as the page holds it.
    void make()
    {
        // The view is parented to window, so replacing or destroying window also deletes the view;
        // there is no separate delete.
        window = std::make_unique<QWidget>();
        view = new AccountDeletionView(accountModel, accountDeletion, window.get());
        window->show();
        settle();
    }

    // Returns the sheet the view reports after a click on its button, and records a test failure
    // when none is open.
    AccountDeletionSheet& open()
    {
        QTest::mouseClick(view->button(), Qt::LeftButton);
        settle();
        AccountDeletionSheet* sheet = view->sheet();
        EXPECT_NE(sheet, nullptr);
        return *sheet;
    }

    // Fields are set with setText rather than key presses, so no Return is typed; the settle lets
    // the caller read the submit button's state afterwards.
    void type(AccountDeletionSheet& sheet, const QString& code, const QString& phrase)
    {
        sheet.codeField()->setText(code);
        sheet.confirmationField()->setText(phrase);
        settle();
    }

    // The code verifies; the deletion request is held until released.
    void holdTheDeletionRequest()
    {
        // Call this before the submit click, which starts the sign-in request that these answers
        // serve.
        backend.script(signInTarget, signedIn());
        backend.script(deleteTarget, Answer::stalled());
    }

    std::unique_ptr<QWidget> window;
    AccountDeletionView* view = nullptr;
};

TEST_F(AccountDeletionViewTest, OnlyASignedInAccountWhoseBackendOffersDeletionHasTheButton)
{
    make();
    EXPECT_FALSE(view->isVisible()) << "nobody signed in";
    // This identity carries an address but, as the next check shows, no deletion offer; the
    // default sign-in in the following step is the one that offers it.
    signInToBackend(R"(,"email":"a@example.com")");
    settle();
    EXPECT_FALSE(view->isVisible()) << "deletion not offered";
    signInToBackend();
    settle();
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->button()->text(), "注销账号…");
}

TEST_F(AccountDeletionViewTest, PermanentDeletionWaitsForTheExactPhraseAndASixDigitCode)
{
    signInToBackend();
    make();
    AccountDeletionSheet& sheet = open();
    // Either application-modal or window-modal satisfies this check.
    EXPECT_TRUE(sheet.isModal() || sheet.windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet.width(), 480);
    EXPECT_EQ(sheet.emailLabel()->text(), "a@example.com");
    EXPECT_EQ(sheet.codeField()->text(), "");
    EXPECT_EQ(sheet.confirmationField()->text(), "");
    EXPECT_EQ(sheet.codeField()->placeholderText(), "邮箱验证码");
    EXPECT_EQ(sheet.confirmationField()->placeholderText(), "输入「注销账号」确认");
    // Only the last row enables submit. An empty or five-digit code, a trailing space after the
    // phrase, and a phrase that differs by one character are each refused, so the phrase must
    // match exactly. The code, by contrast, may carry surrounding spaces, as the submit test types
    // " 123456 ".
    const struct {
        const char* code;
        const char* phrase;
        bool enabled;
    } cases[] = {
        { "", "注销账号", false },
        { "12345", "注销账号", false },
        { "123456", "注销账号 ", false },
        { "123456", "注销帐号", false },
        { "123456", "注销账号", true },
    };
    for (const auto& c : cases) {
        type(sheet, QString::fromUtf8(c.code), QString::fromUtf8(c.phrase));
        EXPECT_EQ(sheet.submitButton()->isEnabled(), c.enabled) << c.code << " / " << c.phrase;
    }
}

TEST_F(AccountDeletionViewTest, TheSendButtonCountsDownForTheVerifiedAddress)
{
    signInToBackend();
    make();
    AccountDeletionSheet& sheet = open();
    EXPECT_EQ(sheet.sendCodeButton()->text(), "发送验证码");
    backend.script(requestCodeTarget, Answer {});
    QTest::mouseClick(sheet.sendCodeButton(), Qt::LeftButton);
    // Waits for exactly one code request and an idle deletion model, so the button text below
    // reflects the finished request.
    ASSERT_TRUE(eventually([&] { return sent(requestCodeTarget) == 1 && !accountDeletion.busy(); }));
    settle();
    // The body carries the signed-in account's address and the sign-in code type; the sheet has no
    // address field of its own.
    EXPECT_EQ(backend.requests().back().body, R"({"email":"a@example.com","type":"sign-in"})");
    EXPECT_EQ(sheet.sendCodeButton()->text(), "60 秒后重发");
    EXPECT_FALSE(sheet.sendCodeButton()->isEnabled());
    // The sheet reads the harness clock on tick(). The test therefore advances the clock by the
    // full 60 seconds and calls tick() itself instead of waiting in real time.
    env.clock.advance(60s);
    sheet.tick();
    EXPECT_EQ(sheet.sendCodeButton()->text(), "发送验证码");
    EXPECT_TRUE(sheet.sendCodeButton()->isEnabled());
}

TEST_F(AccountDeletionViewTest, SubmittingVerifiesThenDeletesAndClosesOnceTheBackendHoldsTheRequest)
{
    signInToBackend();
    make();
    AccountDeletionSheet& sheet = open();
    // Spaces around the code do not block the submit.
    type(sheet, " 123456 ", "注销账号");
    holdTheDeletionRequest();
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    awaitStalled(deleteTarget);
    settle();
    ASSERT_TRUE(deletionCheckpoints->stored) << "the checkpoint is saved before the request";
    // While the request runs the sheet holds: everything disabled, a spinner,
    // and neither Escape nor the close button dismisses it.
    EXPECT_TRUE(sheet.spinner()->isVisible());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.codeField()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // close() returning false shows that the sheet refused the close while the request runs.
    EXPECT_FALSE(sheet.close());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(view->sheet(), &sheet);

    // The operation ID is the part of the stored token before the first colon. A token "op42:rest"
    // gives "op42" and the status path /v1/account-deletion/op42, which is scripted next.
    const QString operation = deletionCheckpoints->stored->token.section(':', 0, 0);
    const std::string statusTarget = "/v1/account-deletion/" + operation.toStdString();
    backend.script(statusTarget,
        Answer::json(200, R"({"operationID":")" + operation.toStdString() + R"(","status":"processing"})"));
    // Releasing lets the held delete request answer. The sheet then closes, the deletion status
    // reads processing and the account is signed out.
    backend.release();
    ASSERT_TRUE(eventually([&] { return view->sheet() == nullptr; }));
    EXPECT_EQ(accountDeletion.status(), "processing");
    EXPECT_FALSE(accountModel.signedIn());
    const std::vector<std::string> order = sentTargets();
    // std::find gives the first occurrence of each target. If sign-in was never sent, verified
    // would equal end(), and the EXPECT_LT below would fail.
    const auto verified = std::find(order.begin(), order.end(), signInTarget);
    const auto deleted = std::find(order.begin(), order.end(), deleteTarget);
    ASSERT_NE(deleted, order.end());
    EXPECT_LT(verified, deleted) << "the code is verified before the deletion is asked for";
    settle();
    EXPECT_FALSE(view->isVisible()) << "the signed-out account has no button";
}

TEST_F(AccountDeletionViewTest, AFailedSubmitKeepsTheSheetOpenWithItsSentenceAndFields)
{
    signInToBackend();
    make();
    AccountDeletionSheet& sheet = open();
    type(sheet, "123456", "注销账号");
    // A 400 INVALID_OTP on verification is the failure, so the delete target is never reached.
    backend.script(signInTarget, Answer::error(400, "INVALID_OTP"));
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    // Waits for both a message and an idle model, so the notice checks see the finished failure.
    ASSERT_TRUE(eventually([&] { return !accountDeletion.message().isEmpty() && !accountDeletion.busy(); }));
    settle();
    EXPECT_EQ(view->sheet(), &sheet);
    EXPECT_TRUE(sheet.notice()->isVisible());
    EXPECT_TRUE(sheet.notice()->isError());
    // The notice shows the model's own message, so the test compares against that message rather
    // than a fixed string.
    EXPECT_EQ(sheet.notice()->message(), accountDeletion.message());
    EXPECT_EQ(sheet.codeField()->text(), "123456");
    EXPECT_EQ(sheet.confirmationField()->text(), "注销账号");
    EXPECT_EQ(sent(deleteTarget), 0u);

    // Opening again starts from empty fields and no sentence.
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->sheet(), nullptr);
    // Cancelling destroyed the old sheet, so this open gives a new one; nothing from the failed
    // attempt carries over.
    AccountDeletionSheet& again = open();
    EXPECT_EQ(again.codeField()->text(), "");
    EXPECT_FALSE(again.notice()->isVisible());
}

TEST_F(AccountDeletionViewTest, CancelEscapeAndTheCloseButtonOnlyClose)
{
    signInToBackend();
    make();
    const std::size_t before = backend.requests().size();
    // Each dismissal runs on a freshly opened sheet filled with a valid code and phrase, so an
    // accidental submit would show up as an extra request.
    const std::function<void(AccountDeletionSheet&)> ways[] = {
        [](AccountDeletionSheet& sheet) { QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton); },
        [](AccountDeletionSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); },
        [](AccountDeletionSheet& sheet) { sheet.close(); },
    };
    for (const auto& dismiss : ways) {
        AccountDeletionSheet& sheet = open();
        type(sheet, "123456", "注销账号");
        dismiss(sheet);
        settle();
        EXPECT_EQ(view->sheet(), nullptr);
    }
    // An unchanged request count and no stored checkpoint after all three dismissals mean none of
    // them started verification or deletion.
    EXPECT_EQ(backend.requests().size(), before);
    EXPECT_FALSE(deletionCheckpoints->stored);
}

TEST_F(AccountDeletionViewTest, ReturnInAFieldSubmitsNothing)
{
    signInToBackend();
    make();
    AccountDeletionSheet& sheet = open();
    type(sheet, "123456", "注销账号");
    ASSERT_TRUE(sheet.submitButton()->isEnabled());
    const std::size_t before = backend.requests().size();
    // With submit enabled, Return and Enter in each field must neither close the sheet nor send
    // anything.
    for (QLineEdit* field : { sheet.codeField(), sheet.confirmationField() }) {
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    settle();
    EXPECT_EQ(view->sheet(), &sheet);
    EXPECT_EQ(backend.requests().size(), before);
    EXPECT_FALSE(deletionCheckpoints->stored);
}

TEST_F(AccountDeletionViewTest, WithoutAVerifiedAddressTheSheetOnlyOffersClose)
{
    // This identity offers deletion but has no verified address, so the sheet hides the code field
    // and submit and offers only its close button.
    signInToBackend(R"(,"accountDeletionAvailable":true)");
    make();
    AccountDeletionSheet& sheet = open();
    EXPECT_FALSE(sheet.codeField()->isVisible());
    EXPECT_FALSE(sheet.submitButton()->isVisible());
    ASSERT_TRUE(sheet.closeButton()->isVisible());
    EXPECT_EQ(sheet.closeButton()->text(), "关闭");
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->sheet(), nullptr);
}

} // namespace
} // namespace Corvale
