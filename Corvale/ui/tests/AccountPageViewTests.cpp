/*
 * Checks the backend account page widget in its signed-in, saved-offline, busy, unconfigured and
 * gate forms. Each test builds the page over the AccountScreens harness models and reads which
 * parts are visible and enabled. A scripted save panel answers the export's file dialog from
 * panelAnswer and counts its runs in panelRuns, so the diagnostic export test can cancel, fail and
 * succeed in turn. Tests script backend answers, click buttons and wait with eventually for the
 * account model before asserting. The sign-out tests also watch the workday state held by the
 * coordinator.
 */
#include "Corvale/ui/account/AccountDeletionView.h"
#include "Corvale/ui/account/BackendAccountView.h"
#include "Corvale/ui/account/SignInFormView.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/tests/AccountScreensHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;
using ui_testing::AccountScreens;
using ui_testing::identityTarget;

// The sentence that both the model and the page's label show when no backend is configured.
const QString unavailableSentence = QStringLiteral("账号服务尚未开放。本机转写和已有复盘仍可使用。");

// Hands the export the answers a person would give the save panel.
class ScriptedSavePanel final : public Platform::qt::SavePanel {
public:
    // Holds references, so the fixture's panelAnswer and panelRuns must outlive the panel, and
    // changing panelAnswer between clicks changes the next answer.
    explicit ScriptedSavePanel(std::optional<QString>& answer, int& runs)
        : answer_(answer)
        , runs_(runs)
    {
    }

    // Each run is counted and checks that the export asks for a plain-text file with the default
    // name. It returns the current answer, where nullopt acts as a cancelled panel.
    std::optional<QString> runModal(const QStringList& types, const QString& name) override
    {
        ++runs_;
        EXPECT_EQ(types, QStringList { "text/plain" });
        EXPECT_EQ(name, "corvale-diagnostics.txt");
        return answer_;
    }

private:
    std::optional<QString>& answer_;
    int& runs_;
};

class AccountPageViewTest : public ::testing::Test, protected AccountScreens {
protected:
    BackendAccountView& make(bool loginGate = false)
    {
        // Each call replaces the page and destroys the previous one. loginGate selects the gate
        // form, which has no refresh button and shows export only while in error.
        page = std::make_unique<BackendAccountView>(models(), loginGate);
        page->setSavePanel(std::make_unique<ScriptedSavePanel>(panelAnswer, panelRuns));
        page->resize(700, 700);
        page->show();
        settle();
        return *page;
    }

    static bool shows(const QWidget* widget) { return widget->isVisible(); }

    std::unique_ptr<BackendAccountView> page;
    std::optional<QString> panelAnswer;
    int panelRuns = 0;
};

TEST_F(AccountPageViewTest, SignedInItShowsTheSummaryWithTheAddressAndNoOfflineRow)
{
    signInToBackend();
    BackendAccountView& view = make();
    EXPECT_TRUE(shows(view.summaryCard()));
    EXPECT_FALSE(shows(view.signInForm()));
    EXPECT_FALSE(shows(view.unavailableLabel()));
    EXPECT_EQ(view.emailLabel()->text(), "a@example.com");
    // Plain text format keeps the address from being read as rich-text markup.
    EXPECT_EQ(view.emailLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(shows(view.offlineRow()));
    EXPECT_FALSE(shows(view.reconnectButton()));
    EXPECT_TRUE(shows(view.signOutButton()));
    EXPECT_FALSE(shows(view.recheckButton()));
    EXPECT_TRUE(shows(view.refreshButton()));
    EXPECT_EQ(view.refreshButton()->text(), "刷新");
    EXPECT_TRUE(shows(view.deletionView()));

    // A second make builds the gate over the same signed-in state.
    make(true);
    EXPECT_FALSE(shows(page->refreshButton())) << "the gate has no refresh";
    EXPECT_FALSE(shows(page->exportButton()));
}

TEST_F(AccountPageViewTest, ASavedSessionWithoutConfirmationOffersThreeWaysToReconnect)
{
    keepSavedSessionOffline();
    BackendAccountView& view = make();
    EXPECT_TRUE(shows(view.summaryCard()));
    EXPECT_TRUE(shows(view.offlineRow()));
    EXPECT_TRUE(shows(view.reconnectButton()));
    EXPECT_TRUE(shows(view.signOutButton()));
    EXPECT_TRUE(shows(view.recheckButton()));
    EXPECT_EQ(view.recheckButton()->text(), "重新检查登录状态");
    EXPECT_FALSE(shows(view.refreshButton()));

    // Given a 503, each button sends exactly one more identity request and the model goes idle, so
    // both of them retry the identity check.
    for (QPushButton* button : { view.reconnectButton(), view.recheckButton() }) {
        const std::size_t before = sent(identityTarget);
        backend.script(identityTarget, Answer::error(503, "UNAVAILABLE"));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return sent(identityTarget) == before + 1 && !accountModel.busy(); }))
            << button->text().toStdString();
    }
}

TEST_F(AccountPageViewTest, WhileBusyTheAccountButtonsAreDisabledAndTheHeaderShowsProgress)
{
    keepSavedSessionOffline();
    BackendAccountView& view = make();
    backend.script(identityTarget, Answer::stalled(identity()));
    QTest::mouseClick(view.reconnectButton(), Qt::LeftButton);
    // The count is cumulative: 2 here and 3 after the refresh below, so each wait targets the
    // request the click just sent.
    awaitStalled(identityTarget, 2);
    settle();
    EXPECT_TRUE(shows(view.progressIndicator()));
    EXPECT_FALSE(view.reconnectButton()->isEnabled());
    EXPECT_FALSE(view.signOutButton()->isEnabled());
    EXPECT_FALSE(view.recheckButton()->isEnabled());
    EXPECT_TRUE(view.exportButton()->isEnabled()) << "the export is never disabled";
    EXPECT_TRUE(view.syncToggle()->isEnabled()) << "the sync toggle is never disabled";
    // The stalled request answers with the identity, which confirms the session and hides the
    // offline parts.
    backend.release();
    ASSERT_TRUE(eventually([&] { return accountModel.signedIn(); }));
    settle();
    EXPECT_FALSE(shows(view.progressIndicator()));
    EXPECT_FALSE(shows(view.offlineRow()));
    EXPECT_FALSE(shows(view.recheckButton()));

    // Signed in, a refresh leaves the sync section usable.
    backend.script(identityTarget, Answer::stalled(identity()));
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
    awaitStalled(identityTarget, 3);
    settle();
    ASSERT_TRUE(accountModel.busy());
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_FALSE(view.signOutButton()->isEnabled());
    ASSERT_TRUE(shows(view.syncToggle()));
    EXPECT_TRUE(view.syncToggle()->isEnabled());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    backend.release();
    ASSERT_TRUE(eventually([&] { return !accountModel.busy(); }));
}

TEST_F(AccountPageViewTest, OnScreenItRestoresOnlyUntilTheSessionIsChecked)
{
    // A stored credential and a scripted identity answer let the page restore the session when it
    // is shown.
    sessions->stored = BackendCredential { userID, QStringLiteral("token-user_1") };
    backend.script(identityTarget, identity());
    make();
    ASSERT_TRUE(eventually([&] { return accountModel.signedIn(); }));
    EXPECT_EQ(sent(identityTarget), 1u);

    // Reshowing the page and then building a fresh one both leave the count at one, so no second
    // identity check follows once the session has been checked.
    page->hide();
    page->show();
    settle();
    make();
    settle();
    EXPECT_EQ(sent(identityTarget), 1u) << "the session was checked already";
}

TEST_F(AccountPageViewTest, WithoutBackendItSaysSoOnceAndOffersNothingElse)
{
    shell_testing::ShellEnvironment unconfigured;
    // Built on the stack from the unconfigured shell's services instead of the fixture's harness
    // models.
    BackendAccountView view(AccountScreenModels::of(unconfigured.services()), false);
    view.show();
    ASSERT_TRUE(eventually([&] { return unconfigured.accountModel.hasCheckedSession(); }));
    settle();
    // The model already holds this sentence, yet the notice stays hidden below, so the page shows
    // it once, in the label.
    ASSERT_EQ(unconfigured.accountModel.message(), unavailableSentence) << "the restore said it too";
    EXPECT_TRUE(shows(view.unavailableLabel()));
    EXPECT_EQ(view.unavailableLabel()->text(), unavailableSentence);
    EXPECT_FALSE(shows(view.signInForm()));
    EXPECT_FALSE(shows(view.summaryCard()));
    EXPECT_FALSE(shows(view.recheckButton()));
    EXPECT_FALSE(shows(view.notice()));
}

TEST_F(AccountPageViewTest, TheSyncSectionFollowsTheServerAndThePreference)
{
    // An identity with only an email offers no sync; the default sign-in that follows does.
    signInToBackend(R"(,"email":"a@example.com")");
    make();
    EXPECT_FALSE(shows(page->syncSection())) << "the server offers no sync";

    signInToBackend();
    settle();
    ASSERT_TRUE(shows(page->syncSection()));
    EXPECT_EQ(page->syncToggle()->text(), "在我的设备间同步复盘");
    EXPECT_FALSE(page->syncToggle()->isChecked());
    EXPECT_FALSE(shows(page->syncNowButton()));

    // click() toggles the box the way a user would, and the stored preference follows it.
    page->syncToggle()->click();
    settle();
    EXPECT_TRUE(reviewSync.enabled(userID)) << "the toggle stores the preference";
    EXPECT_TRUE(page->syncToggle()->isChecked());
    EXPECT_TRUE(shows(page->syncNowButton()));
    EXPECT_EQ(page->syncNowButton()->text(), "立即同步");

    page->syncToggle()->click();
    settle();
    EXPECT_FALSE(reviewSync.enabled(userID));
    EXPECT_EQ(reviewSync.message(), "已关闭自动同步。本机复盘仍会保留。");
    EXPECT_FALSE(shows(page->syncNowButton()));
    EXPECT_FALSE(shows(page->syncStatusLabel())) << "the closing sentence is not shown here";
}

TEST_F(AccountPageViewTest, SigningOutDuringCapturePausesTheWorkdayFirst)
{
    signInToBackend();
    make();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    std::vector<WorkdayState> statesAtSignOut;
    backend.script(ui_testing::signOutTarget, Answer {});
    // Records the workday state at the first change where the model is busy, which is when the
    // sign-out starts; the empty check ignores later busy changes.
    QObject::connect(&accountModel, &account::BackendAccountModel::changed, page.get(), [&] {
        if (accountModel.busy() && statesAtSignOut.empty()) {
            statesAtSignOut.push_back(coordinator->workdayState());
        }
    });
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !accountModel.signedIn() && !accountModel.busy(); }));
    ASSERT_EQ(statesAtSignOut.size(), 1u);
    EXPECT_NE(statesAtSignOut.front(), WorkdayState::capturing) << "capture was paused before the sign-out";
    EXPECT_EQ(sent(ui_testing::signOutTarget), 1u);
    EXPECT_EQ(accountModel.message(), "已退出登录。本机复盘和收藏仍会保留。");
}

TEST_F(AccountPageViewTest, SigningOutWhilePausedLeavesTheWorkdayAlone)
{
    signInToBackend();
    make();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    // Paused rather than capturing, so the workday should stay as it is across the sign-out.
    backend.script(ui_testing::signOutTarget, Answer {});
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !accountModel.signedIn() && !accountModel.busy(); }));
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
}

TEST_F(AccountPageViewTest, TheGateOffersTheDiagnosticExportWhileInError)
{
    checkSignedOut();
    make(true);
    EXPECT_FALSE(shows(page->exportButton()));

    backend.script(ui_testing::requestCodeTarget, Answer::error(500, "INTERNAL"));
    QTest::keyClicks(page->signInForm()->emailField(), "a@example.com");
    QTest::keyClick(page->signInForm()->emailField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return accountModel.hasError(); }));
    settle();
    ASSERT_TRUE(shows(page->exportButton()));
    EXPECT_EQ(page->exportButton()->text(), "登录遇到问题？导出诊断日志…");
    EXPECT_FALSE(shows(page->supportLabel()));

    // panelAnswer starts empty, so this first run acts as a cancel.
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    EXPECT_EQ(panelRuns, 1);
    EXPECT_FALSE(shows(page->supportLabel())) << "a cancelled panel changes nothing";

    const QTemporaryDir folder;
    // Points into a subfolder that does not exist, so the write fails.
    panelAnswer = QDir(folder.path()).filePath("missing/corvale-diagnostics.txt");
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    // Written on the storage executor: the sentence follows the write.
    EXPECT_TRUE(eventually([&] { return page->supportLabel()->text() == "导出失败，请选择其他保存位置后重试。"; }));

    // A path directly in the existing temporary folder succeeds, and the file appears.
    panelAnswer = QDir(folder.path()).filePath("corvale-diagnostics.txt");
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return page->supportLabel()->text() == "日志已保存；只有你主动分享时才会发送。"; }));
    EXPECT_TRUE(QFile::exists(*panelAnswer));

    // reset makes the fourth run a cancel: four runs in all, for cancel, failure, success and
    // cancel.
    panelAnswer.reset();
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    EXPECT_EQ(page->supportLabel()->text(), "日志已保存；只有你主动分享时才会发送。")
        << "a cancelled panel leaves the last sentence";
    EXPECT_EQ(panelRuns, 4);
}

TEST_F(AccountPageViewTest, ThePageHasNoDiagnosticExport)
{
    checkSignedOut();
    // With loginGate false, the same failure shows the notice but never the export button.
    make(false);
    backend.script(ui_testing::requestCodeTarget, Answer::error(500, "INTERNAL"));
    QTest::keyClicks(page->signInForm()->emailField(), "a@example.com");
    QTest::keyClick(page->signInForm()->emailField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return accountModel.hasError(); }));
    settle();
    EXPECT_TRUE(shows(page->notice()));
    EXPECT_FALSE(shows(page->exportButton()));
}

} // namespace
} // namespace Corvale
