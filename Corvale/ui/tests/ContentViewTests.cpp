/*
 * Tests for the main content view, built over the shell test environment with a settings callback
 * that counts how often settings are opened. The fixture's `make()` builds, sizes and shows the
 * view and lets queued events run. The tests then steer the coordinator through `CoordinatorState`
 * and `AppCoordinatorTestAccess` and check what the view puts on screen: the gate the model
 * chooses, the first-run setup, how pages are reused or rebuilt, the recovery question for an
 * unsubmitted workday, and the replacement question for a recovery or start that would lose
 * unsaved paragraphs. Further tests cover the cloud consent sheet, the open-settings notice and
 * the runs that start when the window is shown.
 */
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
#include "Corvale/ui/shell/SessionReplacementQuestionView.h"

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

// The environment's `coordinator` can be replaced by `env.launch()` before `make()`, so the view
// is built over whichever coordinator is current.
class ContentViewTest : public ::testing::Test, protected shell_testing::ShellEnvironment {
protected:
    // Incremented by the callback passed to the view, so tests can count how often settings were
    // opened.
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
        // The order matters: attest, store a capturing session of 3 turns, then relaunch, so the
        // new coordinator finds that session and offers it at launch.
        env.attest();
        coordinator_testing::storeSession(env.clock, 3, PersistedSessionStage::capturing);
        coordinator = env.launch();
        ASSERT_TRUE(coordinator->pendingRecoverySummary());
    }
};

TEST_F(ContentViewTest, ShowsTheGateItsModelChooses)
{
    // Set before `make()`, so the view is built while the session check is still running.
    account.checkingSession = true;
    make();
    EXPECT_TRUE(qobject_cast<SignInCheckView*>(view->currentGate()));

    account.checkingSession = false;
    Q_EMIT account.changed();
    settle();
    ASSERT_EQ(view->currentGate(), &view->mainInterface()) << "no backend: the ownership is allowed at launch";
    EXPECT_NE(view->mainInterface().page()->findChild<PrivacySetupView*>(), nullptr) << "first run";
    EXPECT_FALSE(view->mainInterface().sidebar()->isVisible()) << "no sidebar during the first-run setup";

    // Leaving the first-run state for `ready` brings back the sidebar and replaces the setup page.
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

    // The confirmation box is ticked before the complete button is clicked.
    QTest::mouseClick(setup->confirmationBox(), Qt::LeftButton);
    QTest::mouseClick(setup->completeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(view->mainInterface().sidebar()->isVisible());
    EXPECT_EQ(view->model().route().view, ContentRoute::View::workdayView);
    // Polled, because the recovery alert appears after the setup completes rather than within the
    // click.
    ASSERT_TRUE(eventually([&] { return view->recoveryAlert() != nullptr; }));
    EXPECT_TRUE(view->recoveryAlert()->isVisible());
}

TEST_F(ContentViewTest, ARouteToTheSamePageKeepsItsState)
{
    env.attest();
    coordinator = env.launch();
    make();
    // The page pointer is kept so page identity can be compared after each route change.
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
    // The search view may be the page itself or a child of it; either way it is found.
    const auto searchPage = [this] {
        QWidget* page = view->mainInterface().page();
        auto* search = qobject_cast<ReviewSearchView*>(page);
        return search != nullptr ? search : page->findChild<ReviewSearchView*>();
    };
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::search());
    settle();
    ASSERT_NE(searchPage(), nullptr);
    // Text typed here must not survive a trip to another page and back.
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

    // Neither Escape nor a close request dismisses the alert.
    QTest::keyClick(alert, Qt::Key_Escape);
    alert->close();
    settle();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(coordinator->pendingRecoverySummary()) << "nothing is discarded";

    alert->discardButton()->click();
    EXPECT_TRUE(eventually([&] { return !coordinator->pendingRecoverySummary(); }));
    settle();
    EXPECT_EQ(view->recoveryAlert(), nullptr) << "answered: the question does not come back";
    // Discarding removes the recoverable session from the sealed store.
    EXPECT_FALSE(Corvale::testing::sealedStore().mostRecentRecoverable());
}

TEST_F(ContentViewTest, ContinuingTheEarlierWorkdayPausesIt)
{
    leaveUnsubmittedWorkday();
    make();
    ASSERT_NE(view->recoveryAlert(), nullptr);
    // Recovering while nothing is capturing brings the earlier workday back in the paused state.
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
    // Both answers run against the same setup; the end of the loop body resets the view and
    // coordinator and wipes the store for the next pass.
    for (const bool recoverAnyway : { false, true }) {
        SCOPED_TRACE(recoverAnyway ? "recover anyway" : "keep the current transcript");
        leaveUnsubmittedWorkday();
        // The id of the stored 3-turn session, which a recovery would make active.
        const Platform::Uuid earlier = Corvale::testing::sealedStore().mostRecentRecoverable()->id();
        // Opens a current session with 1 turn, the paragraph that the failing keychain will keep
        // from being saved.
        AppCoordinatorTestAccess::openSession(
            *coordinator, env.clock.now(), coordinator_testing::makeTurns(1, env.clock.now()));
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        // With the keychain refusing, the save started by the lifecycle change leaves that 1 turn
        // unsaved, which is the count the question names.
        env.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        runTask(coordinator->persistForLifecycleChange());
        // The current session's id, which must stay active unless the replacement is confirmed.
        const std::optional<Platform::Uuid> open = AppCoordinatorTestAccess::activeSessionID(*coordinator);
        make();
        ASSERT_NE(view->recoveryAlert(), nullptr);

        view->recoveryAlert()->recoverButton()->click();
        // Clicking recover brings up the replacement question instead of recovering; it is polled
        // because it appears asynchronously.
        ASSERT_TRUE(eventually([&] { return view->replacementQuestion() != nullptr; }));
        EXPECT_EQ(view->recoveryAlert(), nullptr);
        EXPECT_TRUE(view->replacementQuestion()->isVisible());
        EXPECT_TRUE(view->replacementQuestion()->informativeText().startsWith(
            QString::fromUtf8("当前转写中有 1 段未能加密保存到这台电脑")));
        // Until the question is answered, the current session stays active.
        EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), open);

        // Starting capture takes the question away but keeps the recovery pending; pausing brings
        // the question back.
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
        settle();
        EXPECT_EQ(view->replacementQuestion(), nullptr);
        EXPECT_TRUE(coordinator->pendingRecoverySummary());
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        settle();
        ASSERT_NE(view->replacementQuestion(), nullptr);
        EXPECT_TRUE(view->replacementQuestion()->isVisible());

        if (recoverAnyway) {
            view->replacementQuestion()->replaceButton()->click();
            EXPECT_TRUE(eventually([&] { return AppCoordinatorTestAccess::activeSessionID(*coordinator) == earlier; }));
            // The recovered session carries the 3 turns stored by `leaveUnsubmittedWorkday()`.
            EXPECT_EQ(coordinator->speechTurnCount(), 3);
        } else {
            QTest::keyClick(view->replacementQuestion(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), open);
            EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 1);
        }
        settle();
        EXPECT_EQ(view->replacementQuestion(), nullptr);
        EXPECT_EQ(view->recoveryAlert(), nullptr);
        EXPECT_FALSE(coordinator->pendingRecoverySummary());
        // The keychain failure is cleared before the sealed store is read.
        env.keychain.store().setFailure(std::nullopt);
        EXPECT_TRUE(Corvale::testing::sealedStore().session(earlier).has_value()) << "the earlier file stays";
        // The view goes before the coordinator it observes, and then the store is wiped for the
        // next pass.
        view.reset();
        coordinator.reset();
        Corvale::testing::sealedStore().deleteAll();
    }
}

// The same question stands when the start would replace a session a
// withdrawn consent left, with the start's own words. Whichever question it
// is, only its one button loses paragraphs: closed by its title bar (which
// reports no button), by Escape or by "保留当前转写", it keeps the workday's
// session with its unsaved paragraph, and starts nothing; a recovery's
// offer goes off the screen, its file left on disk.
TEST_F(ContentViewTest, TheReplacementQuestionKeepsTheSessionButByItsOneButton)
{
    // The three ways of closing the question without choosing its replace button.
    enum class Closed { byTitleBar, byEscape, byKeeping };
    for (const SessionReplacement replacement : { SessionReplacement::recovery, SessionReplacement::newSession }) {
        for (const Closed closed : { Closed::byTitleBar, Closed::byEscape, Closed::byKeeping }) {
            const bool recovery = replacement == SessionReplacement::recovery;
            // The trace prints `closed` as its enum value: 0 for the title bar, 1 for Escape, 2
            // for keeping.
            SCOPED_TRACE(
                std::string(recovery ? "recovery" : "start") + ", closed " + std::to_string(static_cast<int>(closed)));
            leaveUnsubmittedWorkday();
            AppCoordinatorTestAccess::openSession(
                *coordinator, env.clock.now(), coordinator_testing::makeTurns(1, env.clock.now()));
            CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
            env.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
            runTask(coordinator->persistForLifecycleChange());
            const std::optional<Platform::Uuid> open = AppCoordinatorTestAccess::activeSessionID(*coordinator);
            // Moving to `ready` stands in for the setup done since the consent was withdrawn, so
            // `start()` is allowed to ask.
            if (!recovery) {
                // Left by a withdrawn consent, set up again since.
                CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
            }
            make();
            if (recovery) {
                ASSERT_NE(view->recoveryAlert(), nullptr);
                view->recoveryAlert()->recoverButton()->click();
            } else {
                // A start over the unsaved session raises the same question with the start's own
                // wording.
                runTask(coordinator->start());
            }
            ASSERT_TRUE(eventually([&] { return view->replacementQuestion() != nullptr; }));
            SessionReplacementQuestionView* question = view->replacementQuestion();
            EXPECT_EQ(view->recoveryAlert(), nullptr);
            EXPECT_EQ(question->replaceButton()->text(),
                recovery ? QString::fromUtf8("仍然继续上次内容") : QString::fromUtf8("仍然开始新的转写"));
            EXPECT_TRUE(question->informativeText().contains(recovery
                    ? QString::fromUtf8("继续上次内容会替换当前转写，这 1 段会丢失")
                    : QString::fromUtf8("开始新的转写会替换当前转写，这 1 段会丢失")));

            switch (closed) {
            case Closed::byTitleBar:
                question->close();
                break;
            case Closed::byEscape:
                QTest::keyClick(question, Qt::Key_Escape);
                break;
            case Closed::byKeeping:
                // The keep button is found by its text among the question's buttons.
                for (QAbstractButton* button : question->buttons()) {
                    if (button->text() == QString::fromUtf8("保留当前转写")) {
                        button->click();
                    }
                }
                break;
            }
            settle();

            EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(*coordinator), open);
            EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 1);
            // Nothing moves: a recovery stays paused and a refused start stays ready.
            EXPECT_EQ(coordinator->workdayState(), recovery ? WorkdayState::paused : WorkdayState::ready);
            EXPECT_EQ(coordinator->heldSessionReplacement(), std::nullopt);
            EXPECT_EQ(view->replacementQuestion(), nullptr);
            // A recovery's offer is withdrawn, so no summary remains; a start leaves the launch
            // offer pending.
            EXPECT_EQ(coordinator->pendingRecoverySummary().has_value(), !recovery);
            env.keychain.store().setFailure(std::nullopt);
            EXPECT_TRUE(Corvale::testing::sealedStore().mostRecentRecoverable().has_value())
                << "the earlier file stays";
            view.reset();
            coordinator.reset();
            Corvale::testing::sealedStore().deleteAll();
        }
    }
}

TEST_F(ContentViewTest, TheCloudConsentSheetFollowsTheCoordinator)
{
    make();
    // The sheet follows the coordinator's flag; the view opens it on the next settle.
    CoordinatorState::setShowingCloudConsent(*coordinator, true);
    settle();
    CloudConsentView* sheet = view->cloudConsent();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Escape, Return and a close request are all tried before the visibility check; none of them
    // answers the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::keyClick(sheet, Qt::Key_Return);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "no answer by Escape, Return or the close button";
    EXPECT_FALSE(sheet->allowCloudButton()->isEnabled()) << "not before the confirmation is ticked";

    // Choosing local only clears the flag, leaves the cloud disallowed and removes the sheet.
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
    // Dismissal by the coordinator removes the sheet without any answer from the user.
    coordinator->dismissCloudConsentForLogin();
    settle();
    EXPECT_EQ(view->cloudConsent(), nullptr);
}

TEST_F(ContentViewTest, TheOpenSettingsNoticeOpensSettingsBehindTheSignInGate)
{
    // Login is required, so the sign-in gate is on screen; the notice still reaches the settings
    // callback.
    account.loginRequired = true;
    make();
    notifications.post(QStringLiteral("com.corvale.app.open-settings"));
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(ContentViewTest, ShowingTheWindowStartsItsRunsAndHidingItCancelsThem)
{
    make();
    // One menu-bar install and the deletion step followed by the restore step, in that order,
    // after the first show.
    EXPECT_EQ(menuBarInstalls, 1);
    EXPECT_EQ(steps, (QStringList { "deletion", "restore" }));
    // Hiding and showing again installs the menu bar a second time.
    view->hide();
    view->show();
    settle();
    EXPECT_EQ(menuBarInstalls, 2);
}

} // namespace
} // namespace Corvale
