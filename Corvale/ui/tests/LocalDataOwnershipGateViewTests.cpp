/*
 * Tests of the screen that decides who owns the data already on this computer, over the shell's
 * fake account and ownership model. Each test first stores session data or hands the data to
 * another account, sets the sign-in state, and only then shows the gate. It checks the status the
 * model reached, the labels and the buttons in order, and then clicks through and checks the
 * status and the owner id in the sealed store. The second fixture runs over AccountScreens, whose
 * loopback backend can hold a sign-out request pending until it is released.
 */
#include "Corvale/ui/account/LocalDataOwnershipGateView.h"

#include "Corvale/shell/LocalDataOwnershipGateModel.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace local_data_ownership_gate_view_tests {

using Corvale::FakeAccountModel;
using Corvale::LocalDataAccessStatus;
using Corvale::LocalDataOwnershipGateView;
using Corvale::SecureSessionStore;
using Corvale::testing::eventually;
using Corvale::testing::settle;

// Converts a UTF-8 literal so it compares equal to the widgets' QString texts.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Keeps the gate's button order, so comparisons check the order as well as the titles.
QStringList titles(const std::vector<QPushButton*>& buttons)
{
    QStringList shown;
    for (const QPushButton* button : buttons) {
        shown << button->text();
    }
    return shown;
}

// Finds a message-box button by its text. When nothing matches, it records a non-fatal failure and
// returns null, and the test goes on.
QAbstractButton* answer(QMessageBox* box, const char* title)
{
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == text(title)) {
            return candidate;
        }
    }
    ADD_FAILURE() << "no answer " << title;
    return nullptr;
}

// The gate on screen over the shell's test environment; each test brings the
// local data and the account into a state first, and the gate decides the
// ownership as it comes on screen.
class LocalDataOwnershipGateViewTest : public ::testing::Test, protected Corvale::shell_testing::ShellEnvironment {
protected:
    std::unique_ptr<LocalDataOwnershipGateView> gate;

    // Must run after the test has arranged the account and the data, because the gate decides the
    // ownership as it comes on screen.
    void show()
    {
        gate = std::make_unique<LocalDataOwnershipGateView>(services());
        gate->resize(760, 640);
        gate->show();
        settle();
    }

    void storeDataFromBeforeOwnership()
    {
        // Stores a session in the capturing stage with no owner recorded. The signed-in test then
        // reaches needsClaim, and the signed-out one with a remembered id does too.
        Corvale::coordinator_testing::storeSession(env.clock, 2, Corvale::PersistedSessionStage::capturing);
    }

    // `meanwhile` runs while the confirmation stands.
    void clickAndConfirmClear(const std::function<void()>& meanwhile = nullptr)
    {
        QTest::mouseClick(buttonTitled("清除本机资料并进入"), Qt::LeftButton);
        QMessageBox* box = gate->clearConfirmation();
        ASSERT_NE(box, nullptr);
        // Runs after the box has opened and before the answer, so a test can change the account
        // while the confirmation is standing.
        if (meanwhile) {
            meanwhile();
        }
        QTest::mouseClick(answer(box, "清除并进入"), Qt::LeftButton);
        settle();
    }

    // Records a non-fatal failure and returns null when no button has that title.
    QPushButton* buttonTitled(const char* title) const
    {
        for (QPushButton* button : gate->buttons()) {
            if (button->text() == text(title)) {
                return button;
            }
        }
        ADD_FAILURE() << "no button " << title;
        return nullptr;
    }
};

TEST_F(LocalDataOwnershipGateViewTest, AClaimAskedOfTheSignedInAccount)
{
    storeDataFromBeforeOwnership();
    signIn(QStringLiteral("user-1"));
    show();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim);
    EXPECT_EQ(gate->titleLabel()->text(), text("确认本机资料归属"));
    EXPECT_TRUE(gate->bodyLabel()->text().startsWith(text("这台电脑已有转写或复盘。")));
    EXPECT_TRUE(gate->accountLine()->isVisible());
    EXPECT_EQ(gate->accountLine()->text(), text("当前账号：user-1"));
    EXPECT_EQ(titles(gate->buttons()), (QStringList { text("确认用于当前账号"), text("清除本机资料并进入") }));
    // A non-empty style sheet on the first button is what marks the claim as the prominent choice.
    EXPECT_FALSE(gate->buttons().front()->styleSheet().isEmpty()) << "the claim is the prominent button";
    EXPECT_TRUE(gate->messageLabel()->isHidden());
    EXPECT_TRUE(gate->clearErrorLabel()->isHidden());

    QTest::mouseClick(buttonTitled("确认用于当前账号"), Qt::LeftButton);
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    // The owner is stored as the account id with a "production_" prefix: user-1 becomes
    // production_user-1.
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QStringLiteral("production_user-1"));
}

// Offline at launch: neither the claim nor the clear can work without a
// confirmed sign-in, so the gate says so and offers to check again.
TEST_F(LocalDataOwnershipGateViewTest, AClaimWithNobodySignedInOffersARetryOfTheSignIn)
{
    storeDataFromBeforeOwnership();
    env.account = FakeAccountModel::signedOut();
    // Signed out but with a remembered account id, the status is still needsClaim. Only the retry
    // button appears, and the account line is hidden.
    env.account.rememberedAccountID = QStringLiteral("user-1");
    show();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim);
    EXPECT_TRUE(gate->accountLine()->isHidden()) << "no e-mail and no account ID without a sign-in";
    EXPECT_TRUE(gate->noteLabel()->isVisible());
    EXPECT_EQ(titles(gate->buttons()), QStringList { text("重试") });

    // The retry restores the account. This hook signs user-1 in during that restore, so the claim
    // and clear buttons come back.
    account.onRestore = [this] { signIn(QStringLiteral("user-1")); };
    QTest::mouseClick(buttonTitled("重试"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(gate->noteLabel()->isHidden());
    EXPECT_EQ(titles(gate->buttons()), (QStringList { text("确认用于当前账号"), text("清除本机资料并进入") }));
}

TEST_F(LocalDataOwnershipGateViewTest, AnotherAccountsData)
{
    env.giveLocalDataToAnotherAccount();
    show();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
    EXPECT_EQ(gate->titleLabel()->text(), text("此电脑的资料属于另一个账号"));
    EXPECT_TRUE(gate->bodyLabel()->text().startsWith(text("本机资料属于其他账号。")));
    EXPECT_TRUE(gate->accountLine()->isHidden());
    EXPECT_EQ(titles(gate->buttons()), (QStringList { text("清除本机资料并进入"), text("换个账号登录") }));
}

TEST_F(LocalDataOwnershipGateViewTest, DataThatCannotBeCheckedOnlyOffersAnotherSignIn)
{
    // With nobody signed in, no remembered id and no stored session, the status is unavailable and
    // only the switch-account button is offered.
    env.account = FakeAccountModel::signedOut();
    show();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable);
    EXPECT_EQ(gate->titleLabel()->text(), text("暂时无法打开本机资料"));
    EXPECT_EQ(gate->bodyLabel()->text(),
        text("账号或本机加密资料暂时无法核实。为保护已有内容，暂不显示资料，也不会自动迁移或删除。"));
    EXPECT_EQ(titles(gate->buttons()), QStringList { text("换个账号登录") });
}

TEST_F(LocalDataOwnershipGateViewTest, TheOwnershipMessageStandsAboveTheButtonsAndAClearFailureBelow)
{
    env.giveLocalDataToAnotherAccount();
    show();
    // Signed out behind the screen's back while it asked: the wipe refuses.
    clickAndConfirmClear([&] { env.account = FakeAccountModel::signedOut(); });
    ASSERT_TRUE(eventually([&] { return gate->clearErrorLabel()->isVisible(); }));
    env.account = FakeAccountModel::signedInAs(QStringLiteral("user-1"));
    // Signing back in and emitting changed makes the gate update. The message carries markup so
    // the test can check that it is shown as plain text, not rendered.
    Q_EMIT account.changed();
    env.ownership.setMessage(QStringLiteral("<b>请稍后重试</b>"));
    settle();
    EXPECT_EQ(gate->messageLabel()->text(), QStringLiteral("<b>请稍后重试</b>"));
    EXPECT_EQ(gate->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(gate->clearErrorLabel()->text(), text("未能清除本机资料，请重试。"));
    const QPushButton* button = gate->buttons().front();
    // Measures y in the window's coordinates, so labels with different parents can be compared.
    const auto top = [](const QWidget* widget) { return widget->mapTo(widget->window(), QPoint()).y(); };
    EXPECT_LT(top(gate->messageLabel()), top(button));
    EXPECT_GT(top(gate->clearErrorLabel()), top(button));
    for (const QLabel* label : { gate->messageLabel(), gate->clearErrorLabel() }) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Corvale::Look::orange());
    }
    // The failed clear left the other account as owner.
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QStringLiteral("production_someone-else"));

    // Signed in this time, so the clear goes through: the status becomes allowed and user-1
    // becomes the owner.
    clickAndConfirmClear();
    ASSERT_TRUE(eventually([&] { return env.ownership.status() == LocalDataAccessStatus::allowed; }));
    settle();
    EXPECT_TRUE(gate->clearErrorLabel()->isHidden()) << "a later success takes the failure away";
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QStringLiteral("production_user-1"));
}

TEST_F(LocalDataOwnershipGateViewTest, TheClearIsConfirmedFirstAndCancellingChangesNothing)
{
    env.giveLocalDataToAnotherAccount();
    show();
    QTest::mouseClick(buttonTitled("清除本机资料并进入"), Qt::LeftButton);
    QMessageBox* box = gate->clearConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), text("清除这台电脑的资料？"));
    EXPECT_TRUE(box->informativeText().startsWith(text("本机转写、复盘、收藏和个性化规则会被清除，无法恢复。")));
    EXPECT_TRUE(box->informativeText().endsWith(text("清除后将进入当前登录的账号。")));
    // The clear answer carries the destructive role, and Escape maps to the cancel answer, so
    // pressing Escape never clears.
    EXPECT_EQ(box->buttonRole(answer(box, "清除并进入")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->escapeButton(), answer(box, "取消"));

    QTest::mouseClick(answer(box, "取消"), Qt::LeftButton);
    settle();
    // Once cancelled, the box is gone and the status, owner and error label are all as they were
    // before.
    EXPECT_EQ(gate->clearConfirmation(), nullptr);
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QStringLiteral("production_someone-else"));
    EXPECT_TRUE(gate->clearErrorLabel()->isHidden());
}

// ---- Switching accounts, against the loopback backend

class LocalDataOwnershipGateSwitchTest : public ::testing::Test, protected Corvale::ui_testing::AccountScreens {
protected:
    std::unique_ptr<LocalDataOwnershipGateView> gate;
};

TEST_F(LocalDataOwnershipGateSwitchTest, TheAccountLineShowsTheVerifiedEmail)
{
    signInToBackend();
    Corvale::coordinator_testing::storeSession(env.clock, 2, Corvale::PersistedSessionStage::capturing);
    signIn(QStringLiteral("user_1"));
    gate = std::make_unique<LocalDataOwnershipGateView>(services());
    gate->show();
    settle();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::needsClaim);
    // The line shows the email the backend returned for the account, not the account id passed to
    // signIn.
    EXPECT_EQ(gate->accountLine()->text(), text("当前账号：a@example.com"));
}

TEST_F(LocalDataOwnershipGateSwitchTest, SignsOutFirstAndThenDecidesTheOwnershipAgain)
{
    signInToBackend();
    env.giveLocalDataToAnotherAccount();
    gate = std::make_unique<LocalDataOwnershipGateView>(services());
    gate->show();
    settle();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
    // By hand, so the decision after the sign-out shows.
    env.ownership.setStatus(LocalDataAccessStatus::unavailable);

    // Holds the sign-out request at the backend, and awaitStalled waits until the request has
    // arrived there.
    backend.script(Corvale::ui_testing::signOutTarget, Answer::stalled());
    // The switch-account button is the last one while the status is differentAccount.
    QPushButton* switchAccount = gate->buttons().back();
    ASSERT_EQ(switchAccount->text(), text("换个账号登录"));
    QTest::mouseClick(switchAccount, Qt::LeftButton);
    awaitStalled(Corvale::ui_testing::signOutTarget);
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable) << "nothing is decided during the sign-out";

    // Lets the held sign-out finish. Afterwards the status is decided again, back to
    // differentAccount, and exactly one sign-out request was sent.
    backend.release();
    ASSERT_TRUE(eventually([&] { return !accountModel.signedIn(); }));
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount) << "decided again afterwards";
    EXPECT_EQ(sent(Corvale::ui_testing::signOutTarget), 1u);
}

} // namespace local_data_ownership_gate_view_tests
