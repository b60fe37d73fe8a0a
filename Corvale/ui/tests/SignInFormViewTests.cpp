/*
 * Tests of the sign-in form on the account page, driven by real key and mouse events against a
 * loopback backend whose answers each test scripts per target. make() builds a fresh page in an
 * active window. The tests then check the account model, the form's labels, focus and buttons, and
 * the requests the backend received. The resend countdown moves only when the environment's clock
 * is advanced and tick() is called by hand. eventually() polls for asynchronous model state, and
 * settle() then lets layout and focus catch up.
 */
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/SignInFormView.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;
using ui_testing::AccountScreens;
using ui_testing::requestCodeTarget;
using ui_testing::signInTarget;
using namespace std::chrono_literals;

// The account page on screen, signed out against the loopback backend, in
// an active window so that focus moves as it does for the user.
class SignInFormViewTest : public ::testing::Test, protected AccountScreens {
protected:
    // checkSignedOut asserts the signed-out starting state. `loginGate` builds the page in its
    // gate mode, where the heading moves into the page title. Making the page the active window
    // lets focus changes and focus-out happen as they do for a user.
    void make(bool loginGate = false)
    {
        checkSignedOut();
        // Reassigning `page` destroys any earlier page, so one test can call make more than once.
        page = std::make_unique<BackendAccountView>(models(), loginGate);
        page->resize(700, 700);
        page->show();
        QApplication::setActiveWindow(page.get());
        settle();
        form = page->signInForm();
        ASSERT_TRUE(form->isVisible());
    }

    QLineEdit* email() const { return form->emailField(); }
    QLineEdit* code() const { return form->codeField(); }

    // The line that shows under a field; empty while hidden.
    static QString shown(const QLabel* line) { return line->isVisible() ? line->text() : QString(); }

    std::unique_ptr<BackendAccountView> page;
    SignInFormView* form = nullptr;
};

TEST_F(SignInFormViewTest, SendsACodeCountsDownAndSignsIn)
{
    make();
    // An empty Answer is a plain success with nothing in it.
    backend.script(requestCodeTarget, Answer {});
    QTest::keyClicks(email(), "a@example.com");
    // The model takes the e-mail keystroke by keystroke, before any button is pressed.
    EXPECT_EQ(accountModel.email(), "a@example.com");
    // Return in the e-mail field sends the code request.
    QTest::keyClick(email(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return sent(requestCodeTarget) == 1 && !accountModel.busy(); }));
    settle();
    EXPECT_EQ(form->focusedField(), LoginField::code) << "the request hands the focus to the code";
    EXPECT_EQ(QApplication::focusWidget(), code());
    // The cooldown starts at 60 seconds, and the send button stays disabled until it ends.
    EXPECT_EQ(form->sendCodeButton()->text(), "60 秒后重发");
    EXPECT_FALSE(form->sendCodeButton()->isEnabled());
    EXPECT_EQ(form->countdownTimer()->interval(), 1000);
    EXPECT_TRUE(form->countdownTimer()->isActive());

    // After 59.8 s, 0.2 s remain and the text reads 1 second, so the remainder is rounded up.
    // Another 0.2 s completes the 60 s, and the button resets and re-enables.
    env.clock.advance(59s + 800ms);
    form->tick();
    EXPECT_EQ(form->sendCodeButton()->text(), "1 秒后重发");
    env.clock.advance(200ms);
    form->tick();
    EXPECT_EQ(form->sendCodeButton()->text(), "发送验证码");
    EXPECT_TRUE(form->sendCodeButton()->isEnabled());

    // Signing in is followed by an identity request, so both targets are scripted, and the last
    // request seen must be the identity one.
    backend.script(signInTarget, signedIn());
    backend.script(ui_testing::identityTarget, identity());
    QTest::keyClicks(code(), "123456");
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return accountModel.signedIn(); }));
    settle();
    EXPECT_EQ(backend.requests().back().target, ui_testing::identityTarget);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(page->summaryCard()->isVisible());
    EXPECT_EQ(page->emailLabel()->text(), "a@example.com");
}

TEST_F(SignInFormViewTest, WhileARequestRunsTheFormIsDisabledAndTheHeaderShowsProgress)
{
    make();
    // A stalled answer holds the request until release(), so the busy state can be examined while
    // it lasts.
    backend.script(requestCodeTarget, Answer::stalled());
    QTest::keyClicks(email(), "a@example.com");
    QTest::mouseClick(form->sendCodeButton(), Qt::LeftButton);
    awaitStalled(requestCodeTarget);
    settle();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(page->progressIndicator()->isVisible());
    // The cooldown counts from the start of the request.
    EXPECT_EQ(form->sendCodeButton()->text(), "60 秒后重发");
    // Released, the request answers. The form re-enables and the progress indicator hides once the
    // model is no longer busy.
    backend.release();
    ASSERT_TRUE(eventually([&] { return !accountModel.busy(); }));
    settle();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(page->progressIndicator()->isVisible());
}

TEST_F(SignInFormViewTest, FieldsAtFaultTakeTheFocusInOrderAndShowTheirLine)
{
    make();
    // An e-mail of only spaces is judged empty.
    QTest::keyClicks(email(), "   ");
    QTest::keyClick(email(), Qt::Key_Return);
    settle();
    EXPECT_EQ(shown(form->emailErrorLabel()), "请输入邮箱地址。");
    EXPECT_EQ(QApplication::focusWidget(), email());
    EXPECT_EQ(shown(form->codeErrorLabel()), "");

    email()->clear();
    QTest::keyClicks(email(), "a@example");
    // Submit judges both fields at once. Both lines show, and the focus goes to the first field at
    // fault.
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shown(form->emailErrorLabel()), "邮箱格式不正确，请检查后重试。");
    EXPECT_EQ(shown(form->codeErrorLabel()), "请输入 6 位数字验证码。");
    EXPECT_EQ(QApplication::focusWidget(), email()) << "the e-mail field comes first";

    email()->clear();
    QTest::keyClicks(email(), "a@example.com");
    // With a valid address and an empty code, submit only moves the focus to the code field and
    // sends no request.
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shown(form->emailErrorLabel()), "");
    EXPECT_EQ(QApplication::focusWidget(), code());
    EXPECT_TRUE(backend.requests().empty()) << "no input reached the backend";
}

TEST_F(SignInFormViewTest, LeavingTheEmailFieldJudgesItBeforeAnyButton)
{
    const struct {
        const char* typed;
        const char* line;
    } cases[] = {
        { "a@example.com", "" },
        { "a@example", "邮箱格式不正确，请检查后重试。" },
    };
    // make() builds a fresh page for each case, so one case's judged state does not carry into the
    // next.
    for (const auto& c : cases) {
        make();
        email()->setFocus();
        QTest::keyClicks(email(), c.typed);
        EXPECT_EQ(shown(form->emailErrorLabel()), "") << "nothing is judged while typing";
        // Moving the focus out of the e-mail field is what judges it.
        code()->setFocus();
        settle();
        EXPECT_EQ(shown(form->emailErrorLabel()), QString::fromUtf8(c.line)) << c.typed;
        EXPECT_EQ(shown(form->codeErrorLabel()), "");
    }
    // Once revealed, the line follows the field.
    email()->clear();
    QTest::keyClicks(email(), "a@example.com");
    EXPECT_EQ(shown(form->emailErrorLabel()), "");
}

TEST_F(SignInFormViewTest, TheCodeFieldKeepsOnlyItsFirstSixAsciiDigits)
{
    make();
    // Spaces and dashes are dropped, and digits past the sixth are cut, so "12 34-56 78" keeps
    // 123456. Full-width digits are not ASCII and are all dropped. Letters are dropped, leaving
    // "123".
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        { "12 34-56 78", "123456" },
        { "１２３", "" },
        { "a1b2c3", "123" },
        { "123456", "123456" },
    };
    for (const auto& c : cases) {
        code()->clear();
        // Both the field and the model are cleared, so each case starts from an empty code.
        accountModel.setCode(QString());
        settle();
        // Pasting from the clipboard puts the whole string in with one edit, so the filter sees it
        // all at once.
        QApplication::clipboard()->setText(QString::fromUtf8(c.typed));
        code()->setFocus();
        QTest::keySequence(code(), QKeySequence::Paste);
        settle();
        EXPECT_EQ(accountModel.code(), QString::fromUtf8(c.kept)) << c.typed;
        EXPECT_EQ(code()->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
}

TEST_F(SignInFormViewTest, SignInNeedsSomethingTypedInEitherField)
{
    make();
    EXPECT_FALSE(form->submitButton()->isEnabled());
    // One space in the e-mail field enables submit even though it is no valid address.
    QTest::keyClicks(email(), " ");
    settle();
    EXPECT_TRUE(form->submitButton()->isEnabled()) << "one space is enough";
    QTest::keyClick(email(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(form->submitButton()->isEnabled());

    // The code field keeps no space: once its filter has run, nothing is
    // typed in either field.
    QTest::keyClicks(code(), " ");
    settle();
    EXPECT_EQ(code()->text(), "");
    EXPECT_FALSE(form->submitButton()->isEnabled());
    QTest::keyClicks(code(), "1");
    settle();
    EXPECT_TRUE(form->submitButton()->isEnabled());
}

TEST_F(SignInFormViewTest, AnAddressInItsCooldownOnlyMovesTheFocus)
{
    make();
    backend.script(requestCodeTarget, Answer {});
    QTest::keyClicks(email(), "a@example.com");
    QTest::keyClick(email(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return sent(requestCodeTarget) == 1 && !accountModel.busy(); }));
    // Return on the same address while its cooldown runs sends no second request and only moves
    // the focus to the code.
    email()->setFocus();
    settle();
    QTest::keyClick(email(), Qt::Key_Return);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), code());
    EXPECT_EQ(sent(requestCodeTarget), 1u);

    // Another address has no wait of its own.
    email()->setText("b@example.com");
    // setText does not emit textEdited, so the signal is emitted by hand, as a user's edit would
    // emit it.
    Q_EMIT email()->textEdited("b@example.com");
    EXPECT_EQ(form->sendCodeButton()->text(), "发送验证码");
}

TEST_F(SignInFormViewTest, AFailedRequestStillMovesTheFocusToTheCode)
{
    make();
    // An error answer leaves the model holding an error. The page's notice shows it, and the focus
    // still moves to the code.
    backend.script(requestCodeTarget, Answer::error(500, "INTERNAL"));
    QTest::keyClicks(email(), "a@example.com");
    QTest::keyClick(email(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return accountModel.hasError(); }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), code());
    EXPECT_TRUE(page->notice()->isVisible());
}

TEST_F(SignInFormViewTest, TheHeadingStandsOnThePageButNotOnTheGate)
{
    make(false);
    EXPECT_TRUE(form->headingLabel()->isVisible());
    EXPECT_EQ(form->headingLabel()->text(), "登录 / 注册");
    EXPECT_EQ(page->titleLabel()->text(), "账号");

    // Calling make again replaces the page with a gated one.
    make(true);
    EXPECT_FALSE(form->headingLabel()->isVisible());
    EXPECT_EQ(page->titleLabel()->text(), "登录 / 注册");
}

TEST_F(SignInFormViewTest, TheTermsLinkOpensTheNoticeAndClosingItRunsNothing)
{
    make();
    QTest::mouseClick(form->legalLinkButton(), Qt::LeftButton);
    LegalNoticeView* notice = form->legalNotice();
    ASSERT_NE(notice, nullptr);
    // Either application-modal or window-modal passes.
    EXPECT_TRUE(notice->isModal() || notice->windowModality() == Qt::WindowModal);
    // Escape closes the notice. The form then drops its pointer to it, and no request is sent.
    QTest::keyClick(notice, Qt::Key_Escape);
    settle();
    EXPECT_EQ(form->legalNotice(), nullptr);
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(SignInFormViewTest, TheTermsSheetStaysClosableWhileTheModelIsBusy)
{
    make();
    QTest::mouseClick(form->legalLinkButton(), Qt::LeftButton);
    LegalNoticeView* notice = form->legalNotice();
    ASSERT_NE(notice, nullptr);

    accountModel.setEmail("a@example.com");
    backend.script(requestCodeTarget, Answer::stalled());
    // The request is started directly on the model and kept as a task. runTask at the end drives
    // it to completion after the backend is released.
    QCoro::Task<> requesting = accountModel.requestCode();
    awaitStalled(requestCodeTarget);
    settle();
    ASSERT_TRUE(accountModel.busy());
    EXPECT_FALSE(form->isEnabled());
    // While busy, the form is disabled, but the sheet's own done button stays usable.
    EXPECT_TRUE(notice->doneButton()->isEnabled()) << "the sheet is window-modal: only it can close itself";
    QTest::mouseClick(notice->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(form->legalNotice(), nullptr);

    backend.release();
    runTask(std::move(requesting));
}

TEST_F(SignInFormViewTest, ClickingAButtonLeavesTheFocusInTheField)
{
    make();
    QTest::mouseClick(email(), Qt::LeftButton);
    QTest::keyClicks(email(), "a@example");
    settle();
    ASSERT_EQ(form->focusedField(), LoginField::email);

    // Clicking a button must not take the focus from the field, because leaving the e-mail field
    // would judge it. The buttons take focus from Tab only.
    QTest::mouseClick(form->legalLinkButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(form->legalNotice(), nullptr);
    EXPECT_EQ(shown(form->emailErrorLabel()), "") << "the user has not left the e-mail field";
    EXPECT_EQ(form->focusedField(), LoginField::email);
    for (QPushButton* button : { form->sendCodeButton(), form->legalLinkButton(), form->submitButton() }) {
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->text().toStdString();
    }
}

} // namespace
} // namespace Corvale
