/*
 * Exercises the sign-in form's checks against an account model in a test harness with a scripted
 * backend and clock. Submitting the email step or the login step returns a Step that names the
 * field to focus and the operation to start. Error lines stay hidden until a submit or until focus
 * leaves the email field. A code request through the harness starts a resend wait for an address,
 * which the form then reads through the model.
 */
#include "Corvale/account/SignInForm.h"
#include "Corvale/account/tests/AccountHarness.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::AccountHarness;
using Answer = AccountHarness::Answer;
using Operation = SignInForm::Operation;
using Step = SignInForm::Step;
using namespace std::chrono_literals;

const QString emptyEmail = QStringLiteral("请输入邮箱地址。");
const QString badEmail = QStringLiteral("邮箱格式不正确，请检查后重试。");
const QString badCode = QStringLiteral("请输入 6 位数字验证码。");

TEST(SignInForm, NoErrorLineShowsBeforeTheUserSubmitsOrLeavesTheField)
{
    const SignInForm form;
    EXPECT_EQ(form.emailError(""), "");
    EXPECT_EQ(form.emailError("a@example"), "");
    EXPECT_EQ(form.codeError("12"), "");
}

TEST(SignInForm, SendingACodeChecksTheAddressThenTheModelsConsent)
{
    // Addresses are trimmed before checking: spaces alone count as empty, surrounding spaces do
    // not stop a send, and a 250-letter local part is rejected as malformed. A failure focuses the
    // email field and starts nothing; a pass starts a code request and moves no focus.
    const struct {
        const char* name;
        QString email;
        Step step;
        QString emailError;
    } cases[] = {
        { "only spaces", "   ", { LoginField::email, Operation::none }, emptyEmail },
        { "no dot after the at sign", "a@example", { LoginField::email, Operation::none }, badEmail },
        { "too long", QString(250, u'a') + "@b.cn", { LoginField::email, Operation::none }, badEmail },
        { "sendable", " a@example.com ", { std::nullopt, Operation::requestCode }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.model.setEmail(c.email);
        SignInForm form;
        EXPECT_EQ(form.submitEmail(h.model), c.step);
        // The submit itself reveals the email error line, so each failing case now shows its
        // message.
        EXPECT_EQ(form.emailError(h.model.email()), c.emailError);
        EXPECT_FALSE(form.showsCodeValidation()) << "sending a code never judges the code";
    }
}

TEST(SignInForm, AnAddressInItsResendWaitOnlyMovesTheFocusToTheCode)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    // A default answer lets the code request finish, which starts the resend wait for this
    // address.
    h.backend.script("/api/auth/email-otp/send-verification-otp", Answer {});
    runTask(h.model.requestCode());
    // With 30 seconds gone and 30 left, the same address in other letter case and with a leading
    // space still falls under the wait, so the submit only moves focus to the code field.
    h.clock.advance(30s);
    h.model.setEmail(" A@Example.com");

    SignInForm form;
    EXPECT_EQ(form.submitEmail(h.model), (Step { LoginField::code, Operation::none }));
    EXPECT_EQ(form.emailError(h.model.email()), "");
    EXPECT_EQ(h.model.sendCodeButton().title, "30 秒后重发");

    h.model.setEmail("b@example.com");
    EXPECT_EQ(form.submitEmail(h.model), (Step { std::nullopt, Operation::requestCode }))
        << "another address has no wait of its own";
}

TEST(SignInForm, SigningInFocusesTheFirstFieldAtFault)
{
    // The first field at fault takes the focus, the email before the code, and a login submit
    // reveals both error lines. A code with surrounding spaces trims to six digits and passes,
    // while a lone space is no code.
    const struct {
        const char* name;
        QString email;
        QString code;
        Step step;
        QString emailError;
        QString codeError;
    } cases[] = {
        { "only an address", "a@example.com", "", { LoginField::code, Operation::none }, "", badCode },
        { "both wrong", "a@example", "12345", { LoginField::email, Operation::none }, badEmail, badCode },
        { "a space in the code", " ", " ", { LoginField::email, Operation::none }, emptyEmail, badCode },
        { "both right", "a@example.com", " 123456 ", { std::nullopt, Operation::signIn }, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountHarness h;
        h.model.setEmail(c.email);
        h.model.setCode(c.code);
        SignInForm form;
        EXPECT_EQ(form.submitLogin(h.model), c.step);
        EXPECT_EQ(form.emailError(h.model.email()), c.emailError);
        EXPECT_EQ(form.codeError(h.model.code()), c.codeError);
    }
}

TEST(SignInForm, AModelThatRefusesToSignInLeavesFocusAndStartsNothing)
{
    AccountHarness h;
    h.model.setEmail("a@example.com");
    // The server's 429 answer with Retry-After 120 sets a wait that blocks sign-in as well as new
    // requests.
    h.backend.script("/api/auth/email-otp/send-verification-otp",
        Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "120"));
    runTask(h.model.requestCode());
    h.model.setCode("123456");
    ASSERT_FALSE(h.model.canSignIn());

    SignInForm form;
    // An empty Step: focus stays where it is and no operation starts.
    EXPECT_EQ(form.submitLogin(h.model), Step {});
    EXPECT_EQ(form.codeError(h.model.code()), "");
    // The server's wait also holds the code request back, shown on the button.
    EXPECT_EQ(form.submitEmail(h.model), (Step { LoginField::code, Operation::none }));
    EXPECT_EQ(h.model.sendCodeButton().title, "120 秒后重发");
}

TEST(SignInForm, OnlyLeavingTheEmailFieldRevealsItsErrorLine)
{
    using Field = std::optional<LoginField>;
    // Only a move away from the email field, to the code field or to no field, reveals the email
    // error line; the code line stays hidden in every case, and a valid address shows no error.
    const struct {
        Field old;
        Field now;
        bool reveals;
    } cases[] = {
        { LoginField::email, LoginField::code, true },
        { LoginField::email, std::nullopt, true },
        { std::nullopt, LoginField::email, false },
        { LoginField::code, LoginField::email, false },
        { LoginField::code, std::nullopt, false },
        { std::nullopt, LoginField::code, false },
    };
    for (const auto& c : cases) {
        SignInForm form;
        form.focusChanged(c.old, c.now);
        EXPECT_EQ(form.showsEmailValidation(), c.reveals);
        EXPECT_EQ(form.emailError("a@example"), c.reveals ? badEmail : "");
        EXPECT_EQ(form.emailError("a@example.com"), "");
        EXPECT_FALSE(form.showsCodeValidation());
    }
}

TEST(SignInForm, TheHeadingStandsOnlyOnTheAccountPage)
{
    // The heading shows only when the argument is false.
    EXPECT_TRUE(SignInForm::showsHeading(false));
    EXPECT_FALSE(SignInForm::showsHeading(true));
    EXPECT_EQ(SignInForm::heading(), "登录 / 注册");
}

} // namespace
} // namespace Corvale
