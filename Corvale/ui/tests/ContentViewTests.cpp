#include "Corvale/ui/shell/ContentView.h"

#include "Corvale/shell/ContentViewModel.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/account/SignInCheckView.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/privacy/PrivacySetupView.h"
#include "Corvale/ui/shell/MainInterface.h"
#include "Corvale/ui/shell/RecoveryAlertView.h"
#include "Corvale/ui/shell/RecoveryLossQuestionView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;

class ContentViewTest : public ::testing::Test, protected shell_testing::ShellEnvironment {
protected:
    int settingsOpened = 0;
    std::unique_ptr<ContentView> view;

    void make()
    {
        view = std::make_unique<ContentView>(services(), [this] { ++settingsOpened; });
        view->resize(900, 640);
        view->show();
        settle();
    }

    // A workday left unsubmitted by an earlier run, offered at launch.
    void leaveUnsubmittedWorkday()
    {
        env.attest();
        coordinator_testing::storeSession(env.clock, 3, PersistedSessionStage::capturing);
        coordinator = env.launch();
        ASSERT_TRUE(coordinator->pendingRecoverySummary());
    }
};

TEST_F(ContentViewTest, ShowsTheGateItsModelChooses)
{
    account.checkingSession = true;
    make();
    EXPECT_TRUE(qobject_cast<SignInCheckView*>(view->currentGate()));

    account.checkingSession = false;
    Q_EMIT account.changed();
    settle();
    ASSERT_EQ(view->currentGate(), &view->mainInterface()) << "no backend: the ownership is allowed at launch";
    EXPECT_NE(view->mainInterface().page()->findChild<PrivacySetupView*>(), nullptr) << "first run";
    EXPECT_FALSE(view->mainInterface().sidebar()->isVisible()) << "no sidebar during the first-run setup";

    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    settle();
    EXPECT_TRUE(view->mainInterface().sidebar()->isVisible());
    EXPECT_EQ(view->mainInterface().page()->findChild<PrivacySetupView*>(), nullptr);
}

TEST_F(ContentViewTest, CompletingTheFirstRunSetupOffersAnUnsubmittedWorkday)
{
    // A workday left by an earlier run whose attestation was later revoked.
    coordinator_testing::storeSession(env.clock, 2, PersistedSessionStage::capturing);
    coordinator = env.launch();
    make();
    auto* setup = view->mainInterface().page()->findChild<PrivacySetupView*>();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(view->recoveryAlert(), nullptr);

    QTest::mouseClick(setup->confirmationBox(), Qt::LeftButton);
    QTest::mouseClick(setup->completeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(view->mainInterface().sidebar()->isVisible());
    EXPECT_EQ(view->model().route().view, ContentRoute::View::workdayView);
    ASSERT_TRUE(eventually([&] { return view->recoveryAlert() != nullptr; }));
    EXPECT_TRUE(view->recoveryAlert()->isVisible());
}

TEST_F(ContentViewTest, ARouteToTheSamePageKeepsItsState)
{
    env.attest();
    coordinator = env.launch();
    make();
    QWidget* page = view->mainInterface().page();
    ASSERT_NE(page, nullptr);
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    settle();
    EXPECT_EQ(view->mainInterface().page(), page) << "ready and capturing share the live workday page";
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
    settle();
    EXPECT_NE(view->mainInterface().page(), page);
}

TEST_F(ContentViewTest, TheSearchStartsEmptyAgainAfterAnotherPage)
{
    env.attest();
    coordinator = env.launch();
    make();
    const auto searchPage = [this] {
        QWidget* page = view->mainInterface().page();
        auto* search = qobject_cast<ReviewSearchView*>(page);
        return search != nullptr ? search : page->findChild<ReviewSearchView*>();
    };
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::search());
    settle();
    ASSERT_NE(searchPage(), nullptr);
    searchPage()->searchField()->setText(QStringLiteral("budget"));

    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
    settle();
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::search());
    settle();
    ASSERT_NE(searchPage(), nullptr);
    EXPECT_TRUE(searchPage()->searchField()->text().isEmpty());
    EXPECT_TRUE(searchPage()->query().isEmpty());
}

TEST_F(ContentViewTest, TheRecoveryQuestionIgnoresEscapeAndTheCloseButton)
{
    leaveUnsubmittedWorkday();
    make();
    RecoveryAlertView* alert = view->recoveryAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QString::fromUtf8("继续上次未完成的内容？"));
    EXPECT_EQ(alert->informativeText(), *coordinator->pendingRecoverySummary());

    QTest::keyClick(alert, Qt::Key_Escape);
    alert->close();
    settle();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(coordinator->pendingRecoverySummary()) << "nothing is discarded";

    alert->discardButton()->click();
    EXPECT_TRUE(eventually([&] { return !coordinator->pendingRecoverySummary(); }));
    settle();
    EXPECT_EQ(view->recoveryAlert(), nullptr) << "answered: the question does not come back";
    EXPECT_FALSE(Corvale::testing::sealedStore().mostRecentRecoverable());
}

TEST_F(ContentViewTest, ContinuingTheEarlierWorkdayPausesIt)
{
    leaveUnsubmittedWorkday();
    make();
    ASSERT_NE(view->recoveryAlert(), nullptr);
    view->recoveryAlert()->recoverButton()->click();
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(view->recoveryAlert(), nullptr);
}

// The window-modal question would stand in front of the pause button while
// capture runs, when the coordinator refuses the recovery: it comes back
// once capture is paused.
TEST_F(ContentViewTest, ARefusedAnswerAsksTheRecoveryQuestionAgainOnceCaptureIsPaused)
{
    leaveUnsubmittedWorkday();
    make();
    ASSERT_NE(view->recoveryAlert(), nullptr);
    // Capture started from the menu bar meanwhile: recovering is refused.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    view->recoveryAlert()->recoverButton()->click();
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::capturing);
    EXPECT_TRUE(coordinator->pendingRecoverySummary());
    EXPECT_EQ(view->recoveryAlert(), nullptr);

    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    settle();
    ASSERT_NE(view->recoveryAlert(), nullptr);
    EXPECT_TRUE(view->recoveryAlert()->isVisible());
    EXPECT_EQ(view->recoveryAlert()->informativeText(), *coordinator->pendingRecoverySummary());
    view->recoveryAlert()->recoverButton()->click();
    settle();
    EXPECT_FALSE(coordinator->pendingRecoverySummary());
    EXPECT_EQ(view->recoveryAlert(), nullptr);
}

// Continuing the earlier workday over one of the user's own whose last
// paragraph the locked keyring kept from being saved asks first, naming how
// many paragraphs would be lost. Keeping the current transcript (also by
// Escape) leaves the workday and the earlier file as they are; recovering
// all the same replaces it. While capture runs the question waits, as the
// recovery question does, and taking it off the screen then answers nothing.
TEST_F(ContentViewTest, ARecoveryThatWouldLoseUnsavedParagraphsAsksFirst)
{
    for (const bool recoverAnyway : { false, true }) {
        SCOPED_TRACE(recoverAnyway ? "recover anyway" : "keep the current transcript");
        leaveUnsubmittedWorkday();
        const Platform::Uuid earlier = Corvale::testing::sealedStore().mostRecentRecoverable()->id();
        AppCoordinatorTestAccess::openSession(
            *coordinator, env.clock.now(), coordinator_testing::makeTurns(1, env.clock.now()));
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        env.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        runTask(coordinator->persistForLifecycleChange());
        const std::optional<Platform::Uuid> open = AppCoordinatorTestAccess::activeSessionID(*coordinator);
        make();
        ASSERT_NE(view->recoveryAlert(), nullptr);

        view->recoveryAlert()->recoverButton()->click();
        ASSERT_TRUE(eventually([&] { return view->recoveryLossQuestion() != nullptr; }));
        EXPECT_EQ(view->recoveryAlert(), nullptr);
        EXPECT_TRUE(view->recoveryLossQuestion()->isVisible());
        EXPECT_TRUE(view->recoveryLossQuestion()->informativeText().startsWith(
            QString::fromUtf8("当前转写中有 1 段未能加密保存到这台电脑")));
        EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), open);

        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
        settle();
        EXPECT_EQ(view->recoveryLossQuestion(), nullptr);
        EXPECT_TRUE(coordinator->pendingRecoverySummary());
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        settle();
        ASSERT_NE(view->recoveryLossQuestion(), nullptr);
        EXPECT_TRUE(view->recoveryLossQuestion()->isVisible());

        if (recoverAnyway) {
            view->recoveryLossQuestion()->recoverButton()->click();
            EXPECT_TRUE(eventually([&] { return AppCoordinatorTestAccess::activeSessionID(*coordinator) == earlier; }));
            EXPECT_EQ(coordinator->speechTurnCount(), 3);
        } else {
            QTest::keyClick(view->recoveryLossQuestion(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), open);
            EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 1);
        }
        settle();
        EXPECT_EQ(view->recoveryLossQuestion(), nullptr);
        EXPECT_EQ(view->recoveryAlert(), nullptr);
        EXPECT_FALSE(coordinator->pendingRecoverySummary());
        env.keychain.store().setFailure(std::nullopt);
        EXPECT_TRUE(Corvale::testing::sealedStore().session(earlier).has_value()) << "the earlier file stays";
        view.reset();
        coordinator.reset();
        Corvale::testing::sealedStore().deleteAll();
    }
}

TEST_F(ContentViewTest, TheCloudConsentSheetFollowsTheCoordinator)
{
    make();
    CoordinatorState::setShowingCloudConsent(*coordinator, true);
    settle();
    CloudConsentView* sheet = view->cloudConsent();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::keyClick(sheet, Qt::Key_Return);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "no answer by Escape, Return or the close button";
    EXPECT_FALSE(sheet->allowCloudButton()->isEnabled()) << "not before the confirmation is ticked";

    sheet->localOnlyButton()->click();
    settle();
    EXPECT_FALSE(coordinator->showingCloudConsent());
    EXPECT_FALSE(coordinator->cloudAnalysisAllowed());
    EXPECT_EQ(view->cloudConsent(), nullptr);

    // Allowing the cloud, once ticked.
    CoordinatorState::setShowingCloudConsent(*coordinator, true);
    settle();
    ASSERT_NE(view->cloudConsent(), nullptr);
    view->cloudConsent()->confirmationBox()->click();
    view->cloudConsent()->allowCloudButton()->click();
    settle();
    EXPECT_FALSE(coordinator->showingCloudConsent());
    EXPECT_TRUE(coordinator->cloudAnalysisAllowed());
    EXPECT_EQ(view->cloudConsent(), nullptr);

    // Closed by the coordinator, as when sign-in takes over.
    CoordinatorState::setShowingCloudConsent(*coordinator, true);
    settle();
    ASSERT_NE(view->cloudConsent(), nullptr);
    coordinator->dismissCloudConsentForLogin();
    settle();
    EXPECT_EQ(view->cloudConsent(), nullptr);
}

TEST_F(ContentViewTest, TheOpenSettingsNoticeOpensSettingsBehindTheSignInGate)
{
    account.loginRequired = true;
    make();
    notifications.post(QStringLiteral("com.corvale.app.open-settings"));
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(ContentViewTest, ShowingTheWindowStartsItsRunsAndHidingItCancelsThem)
{
    make();
    EXPECT_EQ(menuBarInstalls, 1);
    EXPECT_EQ(steps, (QStringList { "deletion", "restore" }));
    view->hide();
    view->show();
    settle();
    EXPECT_EQ(menuBarInstalls, 2);
}

} // namespace
} // namespace Corvale
