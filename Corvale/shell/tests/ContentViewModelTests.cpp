/*
 * Tests ContentViewModel, the main window's root, over the shell harness. The harness supplies a
 * fake account, an ownership model, a coordinator whose state is set directly, a network monitor,
 * a gated account restore, and recorders for launch steps, sync starts and menu-bar installs. Each
 * test sets up the environment, calls make(), and then drives the model through account changes,
 * ownership status, coordinator state, scene phase or network recovery. Much of the reaction lands
 * on a later event-loop turn, so the checks follow settle() or eventually(). A second fixture adds
 * a production update service with a fake updater to check configuration order and held-back
 * relaunches.
 */
#include "Corvale/shell/ContentViewModel.h"

#include "Corvale/coordinator/ClosedAccountCleanupList.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/shell/ShellNotifications.h"
#include "Corvale/testing/BackendMainReviewModelTestAccess.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/ShellHarness.h"
#include "Platform/DefaultsBase64.h"
#include "Platform/qt/testing/FakeUpdater.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using testing::eventually;
using testing::settle;

// A main window's root over the shell's test environment.
class ContentViewModelTest : public ::testing::Test, protected shell_testing::ShellEnvironment {
protected:
    // Each make() replaces this, so the tests that loop over cases build a fresh model per case
    // and drop the previous one.
    std::unique_ptr<ContentViewModel> model;

    // The phase is the application state the window starts in; a later setScenePhase call to the
    // same state is not treated as a change.
    void make(Qt::ApplicationState phase = Qt::ApplicationActive)
    {
        model = std::make_unique<ContentViewModel>(services(), phase);
    }
};

TEST_F(ContentViewModelTest, TheFirstAppearanceRunsTheLaunchSequenceOnce)
{
    env.account = FakeAccountModel::signedInAs("user-1");
    // Already decided, so only the launch itself starts sync.
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    // A leftover entry in the closed-account clean-up list stands for an interrupted clean-up,
    // which the launch must retry until the list is empty.
    ClosedAccountCleanupList::add(QStringLiteral("production_closed-1"), env.defaults);
    make();
    // shown() installs the menu bar at once but leaves the launch runs to the next turn, as the
    // check on steps shows.
    model->shown();
    EXPECT_EQ(menuBarInstalls, 1);
    EXPECT_TRUE(steps.isEmpty()) << "the runs start on the next turn, not inside shown()";
    settle();

    EXPECT_EQ(monitor->starts, 1);
    EXPECT_TRUE(eventually([&] { return ClosedAccountCleanupList::load(env.defaults).empty(); }))
        << "an interrupted clean-up is retried";
    // At network generation 0 there has been no recovery, so only the launch's deletion and
    // restore steps run.
    EXPECT_EQ(steps, (QStringList { "deletion", "restore" })) << "no recovery run at generation 0";
    EXPECT_EQ(syncStarts, QStringList { "user-1" });

    // Shown again (the window reopened from the menu-bar item): the
    // monitor is started once for the process.
    model->hidden();
    model->shown();
    settle();
    // A second shown() installs the menu bar again but does not restart the monitor: installs
    // count per showing, monitor starts once per process.
    EXPECT_EQ(monitor->starts, 1);
    EXPECT_EQ(menuBarInstalls, 2);
}

TEST_F(ContentViewModelTest, AWindowOpenedAfterARecoveryRunsBothSequences)
{
    make();
    network.start();
    // Reporting the network lost and then back counts as a recovery, raising the generation to 1
    // before any window is shown.
    monitor->handler(false);
    monitor->handler(true);
    settle();
    ASSERT_EQ(network.generation(), 1);

    model->shown();
    settle();
    // A window shown after that recovery runs the launch sequence and a recovery sequence, so each
    // step appears twice.
    EXPECT_EQ(steps.count("restore"), 2);
    EXPECT_EQ(steps.count("deletion"), 2);
}

TEST_F(ContentViewModelTest, ANewerRecoveryStopsTheOldRunBeforeItsOwnershipRefresh)
{
    env.account = FakeAccountModel::signedInAs("user-1");
    make();
    model->shown();
    settle();
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    // Undecided again, as after a failed read: a refresh decides afresh.
    env.ownership.setStatus(LocalDataAccessStatus::unavailable);
    settle();

    // The gate holds the fake account restore open, so a recovery run can be caught midway;
    // waiting() counts the restores held.
    testing::TaskGate first;
    account.restoreGate = &first;
    recoverNetwork();
    ASSERT_EQ(first.waiting(), 1u) << "the first recovery waits in the account restore";

    testing::TaskGate second;
    account.restoreGate = &second;
    // A second recovery raises the generation to 2 and replaces the first run while the first is
    // still parked in its restore.
    recoverNetwork();
    ASSERT_EQ(network.generation(), 2);
    ASSERT_EQ(second.waiting(), 1u);

    // Releasing the older run first shows it ends after its restore, without refreshing ownership,
    // so the status stays unavailable until the newer run finishes.
    first.release();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable) << "the replaced run stops after its restore";
    second.release();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
}

TEST_F(ContentViewModelTest, HidingTheWindowCancelsItsRecoveryRun)
{
    env.account = FakeAccountModel::signedInAs("user-1");
    make();
    model->shown();
    settle();
    env.ownership.setStatus(LocalDataAccessStatus::unavailable);
    settle();

    testing::TaskGate restore;
    account.restoreGate = &restore;
    recoverNetwork();
    ASSERT_EQ(restore.waiting(), 1u);
    // Hiding the window while the restore is held cancels the run, so releasing the restore leads
    // to no ownership refresh.
    model->hidden();
    restore.release();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable);
}

TEST_F(ContentViewModelTest, SignInRequiredSendsTheUserToTheAccountPage)
{
    struct Case {
        WorkdayState state;
        bool pauses;
    };
    // Paused must stay paused with no finalization started, while capturing must begin a pause.
    for (const Case& c : { Case { WorkdayState::paused, false }, Case { WorkdayState::capturing, true } }) {
        SCOPED_TRACE(static_cast<int>(c.state));
        // The sign-in requirement is off when the model is built and is turned on afterwards, so
        // the change itself is what the model reacts to.
        account.loginRequired = false;
        CoordinatorState::setWorkdayState(*coordinator, c.state);
        CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
        CoordinatorState::setShowingCloudConsent(*coordinator, true);
        make();
        int menuBarRefreshes = 0;
        coordinator->setMenuBarStateDidChange([&] { ++menuBarRefreshes; });

        account.loginRequired = true;
        Q_EMIT account.changed();
        // Right after the signal the page is still history: the move to the account page waits for
        // a later turn.
        EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history()) << "never inside the change";
        settle();
        EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::account());
        EXPECT_TRUE(model->returnToWorkdayAfterLogin());
        EXPECT_FALSE(coordinator->showingCloudConsent());
        EXPECT_GE(menuBarRefreshes, 1);
        if (c.pauses) {
            EXPECT_NE(coordinator->workdayState(), WorkdayState::capturing) << "the pause has begun";
        } else {
            EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
            EXPECT_FALSE(coordinator->isFinalizingCapture()) << "no pause was started";
        }
        // The callback captures a counter local to this iteration, so it is cleared before that
        // counter goes out of scope.
        coordinator->setMenuBarStateDidChange(nullptr);
    }
}

TEST_F(ContentViewModelTest, TheWorkdayPageComesBackOnceSignedInAndAllowed)
{
    // Sent to the account page by a required sign-in.
    env.giveLocalDataToAnotherAccount();
    env.account = FakeAccountModel::signedOut();
    make();
    account.loginRequired = true;
    Q_EMIT account.changed();
    settle();
    ASSERT_EQ(coordinator->libraryPage(), ReviewLibraryPage::account());

    // Signed in, but the local data is someone else's: nothing yet.
    account.loginRequired = false;
    signIn("user-1");
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::differentAccount);
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::account());
    EXPECT_TRUE(model->returnToWorkdayAfterLogin());

    // The data becomes this account's: the workday page returns.
    Corvale::testing::sealedStore().clearForAccountSwitch(
        QStringLiteral("production_someone-else"), "production_user-1");
    env.ownership.refresh(env.account);
    settle();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
    EXPECT_FALSE(model->returnToWorkdayAfterLogin());
}

TEST_F(ContentViewModelTest, AUserWhoMovedOnStaysWhereTheyAre)
{
    env.account = FakeAccountModel::signedOut();
    make();
    account.loginRequired = true;
    Q_EMIT account.changed();
    settle();
    // The user leaves the account page while still signed out; after sign-in the page stays and
    // the mark stays set, because the workday opens only from the account page.
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::progress());

    account.loginRequired = false;
    signIn("user-1");
    settle();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::progress());
    EXPECT_TRUE(model->returnToWorkdayAfterLogin());
}

TEST_F(ContentViewModelTest, TheWorkdayPageComesBackWhenTheMainInterfaceOpensLast)
{
    // Signed in and owning the data, but the account may not enter yet.
    Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_user-1"));
    env.account = FakeAccountModel::signedInAs("user-1");
    // Ownership is allowed, but the main interface is not, so the later sign-in clearance leaves
    // the user on the account page with the mark set.
    env.account.mainUIAllowed = false;
    env.ownership.refresh(env.account);
    ASSERT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    make();
    account.loginRequired = true;
    Q_EMIT account.changed();
    settle();
    account.loginRequired = false;
    Q_EMIT account.changed();
    settle();
    ASSERT_EQ(coordinator->libraryPage(), ReviewLibraryPage::account());
    int menuBarRefreshes = 0;
    coordinator->setMenuBarStateDidChange([&] { ++menuBarRefreshes; });

    // Allowing the main interface meets the last condition; the return happens once and the menu
    // bar is refreshed exactly once.
    env.account.mainUIAllowed = true;
    Q_EMIT account.changed();
    settle();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
    EXPECT_FALSE(model->returnToWorkdayAfterLogin());
    EXPECT_EQ(menuBarRefreshes, 1) << "the menu-bar item redraws after the change";
    coordinator->setMenuBarStateDidChange(nullptr);
}

TEST_F(ContentViewModelTest, AccountChangesDecideTheOwnershipAfresh)
{
    Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_user-1"));
    env.account = FakeAccountModel::signedOut();
    env.account.isConfigured = true;
    make();

    // Another remembered owner: decided again, nobody to sync for.
    env.ownership.setStatus(LocalDataAccessStatus::needsClaim);
    settle();
    account.rememberedAccountID = QStringLiteral("user-2");
    Q_EMIT account.changed();
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::unavailable);
    EXPECT_TRUE(syncStarts.isEmpty());

    // Signed in as the owner: decided again, and sync starts.
    signIn("user-1");
    settle();
    EXPECT_EQ(env.ownership.status(), LocalDataAccessStatus::allowed);
    EXPECT_TRUE(syncStarts.contains("user-1"));
}

TEST_F(ContentViewModelTest, LosingAccessCancelsAReviewOnlyAfterFinalization)
{
    // The coordinator refuses a cancel while finalizing too; this shows the
    // run after finalization is stopped and the finish is left alone.
    struct Case {
        bool finalizing;
        WorkdayState after;
    };
    // Without finalization, losing access cancels the finishing review and returns the state to
    // selectingTurns; during finalization the state is left in finishing.
    for (const Case& c : { Case { false, WorkdayState::selectingTurns }, Case { true, WorkdayState::finishing } }) {
        SCOPED_TRACE(c.finalizing);
        env.ownership.setStatus(LocalDataAccessStatus::allowed);
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::finishing);
        CoordinatorState::setIsFinalizingCapture(*coordinator, c.finalizing);
        // The model is built while access is allowed, so the switch to differentAccount afterwards
        // is the change under test.
        make();
        env.ownership.setStatus(LocalDataAccessStatus::differentAccount);
        settle();
        EXPECT_EQ(coordinator->workdayState(), c.after);
    }
}

TEST_F(ContentViewModelTest, LosingAccessWhileCapturingClosesTheConsentSheetAndPauses)
{
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // The consent sheet starts open so the test can check that losing access closes it as well as
    // starting the pause.
    CoordinatorState::setShowingCloudConsent(*coordinator, true);
    make();
    env.ownership.setStatus(LocalDataAccessStatus::differentAccount);
    settle();
    EXPECT_FALSE(coordinator->showingCloudConsent());
    EXPECT_NE(coordinator->workdayState(), WorkdayState::capturing) << "the pause has begun";
}

TEST_F(ContentViewModelTest, EnteringFirstRunSetupShowsTheWorkdayPage)
{
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
    make();
    // Entering setup from the ready state moves the library page from history back to the workday
    // page.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::setupRequired);
    settle();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
}

TEST_F(ContentViewModelTest, EachSignInFailureOfTheCloudReviewRestoresTheAccountOnce)
{
    make();
    // Each failed cloud sign-in starts exactly one account restore, so two failures give two
    // restores.
    BackendMainReviewModelTestAccess::failSignIn(coordinator->backendReview());
    settle();
    EXPECT_EQ(account.restoresStarted, 1);
    BackendMainReviewModelTestAccess::failSignIn(coordinator->backendReview());
    settle();
    EXPECT_EQ(account.restoresStarted, 2);

    // A fresh model resets the count: that is a change too.
    coordinator->setBackendReview(
        std::make_shared<BackendMainReviewModel>(nullptr, nullptr, BackendReviewRunner::Options {}));
    settle();
    EXPECT_EQ(account.restoresStarted, 3);
    BackendMainReviewModelTestAccess::failSignIn(coordinator->backendReview());
    settle();
    EXPECT_EQ(account.restoresStarted, 4) << "the replacement is followed";
}

TEST_F(ContentViewModelTest, ReturningToTheForegroundRefreshesTheAccount)
{
    env.account = FakeAccountModel::signedInAs("user-1");
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    make(Qt::ApplicationActive);
    // Setting the same phase the window started in starts no restore.
    model->setScenePhase(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(account.restoresStarted, 0) << "the phase the window starts with triggers nothing";

    model->setScenePhase(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(account.restoresStarted, 0);
    testing::TaskGate restore;
    account.restoreGate = &restore;
    // Returning to active starts a restore; holding it open shows that ownership and sync wait
    // until the restore completes.
    model->setScenePhase(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(account.restoresStarted, 1);
    EXPECT_TRUE(syncStarts.isEmpty()) << "the ownership and sync follow the restore";
    restore.release();
    settle();
    EXPECT_EQ(syncStarts, QStringList { "user-1" });
}

TEST_F(ContentViewModelTest, TheRecoveryQuestionWaitsBehindTheGates)
{
    env.attest();
    Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_user-1"));
    env.account = FakeAccountModel::signedInAs("user-1");
    // A stored session in the capturing stage leaves a recoverable workday, which the launch
    // reports as a pending recovery summary.
    coordinator_testing::storeSession(env.clock, 3, PersistedSessionStage::capturing);
    coordinator = env.launch();
    ASSERT_TRUE(coordinator->pendingRecoverySummary());

    // Signed out: the data's owner is not here.
    env.account = FakeAccountModel::signedOut();
    env.ownership.refresh(env.account);
    make();
    // Signed out, the gate is ownershipGate and the recovery question stays hidden behind it.
    EXPECT_EQ(model->gate(), ContentGate::Kind::ownershipGate);
    EXPECT_FALSE(model->recoveryAlertMessage()) << "behind the gate";

    signIn("user-1");
    settle();
    EXPECT_EQ(model->gate(), ContentGate::Kind::content);
    // Once sign-in opens the content gate, the question shown is the coordinator's summary;
    // recovering clears it and leaves the workday paused.
    EXPECT_EQ(model->recoveryAlertMessage(), coordinator->pendingRecoverySummary());

    model->recoverPendingSession();
    settle();
    EXPECT_FALSE(model->recoveryAlertMessage());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
}

TEST_F(ContentViewModelTest, DiscardingTheUnsubmittedWorkdayClosesTheQuestion)
{
    env.attest();
    coordinator_testing::storeSession(env.clock, 2, PersistedSessionStage::selectingTurns);
    coordinator = env.launch();
    make();
    ASSERT_TRUE(model->recoveryAlertMessage());
    model->discardPendingSession();
    // The discard completes asynchronously, so the test waits for the summary to go before
    // checking that the sealed store has nothing recoverable.
    EXPECT_TRUE(eventually([&] { return !coordinator->pendingRecoverySummary(); }));
    settle();
    EXPECT_FALSE(model->recoveryAlertMessage());
    EXPECT_FALSE(Corvale::testing::sealedStore().mostRecentRecoverable());
}

// The question stands until the coordinator has taken an answer: it is not
// asked again while a discard is under way, and a refused answer (capture
// started from the menu bar meanwhile) leaves it standing. While capture is
// under way, which is when the coordinator refuses it, it waits: in front of
// the window it would hide the pause button, and asked again at once it
// would leave only the answer that throws the transcript away.
TEST_F(ContentViewModelTest, TheRecoveryQuestionStaysUntilTheCoordinatorTakesTheAnswer)
{
    env.attest();
    coordinator_testing::storeSession(env.clock, 2, PersistedSessionStage::capturing);
    coordinator = env.launch();
    make();
    const std::optional<QString> question = coordinator->pendingRecoverySummary();
    ASSERT_TRUE(question);
    ASSERT_EQ(model->recoveryAlertMessage(), question);

    // The coordinator refuses a recover while capturing: the state and the summary stay, and the
    // question is withdrawn rather than asked again.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    model->recoverPendingSession();
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::capturing) << "refused";
    EXPECT_EQ(coordinator->pendingRecoverySummary(), question);
    EXPECT_FALSE(model->recoveryAlertMessage()) << "waits while capture runs";
    // Finishing, and ready while capture is being prepared, both count as capture under way, so
    // the question stays withdrawn.
    for (const WorkdayState under : { WorkdayState::finishing, WorkdayState::ready }) {
        CoordinatorState::setWorkdayState(*coordinator, under);
        CoordinatorState::setIsPreparingCapture(*coordinator, under == WorkdayState::ready);
        settle();
        EXPECT_FALSE(model->recoveryAlertMessage()) << "waits while capture is under way";
    }
    // Once preparation stops, with the state ready, the same question returns.
    CoordinatorState::setIsPreparingCapture(*coordinator, false);
    settle();
    EXPECT_EQ(model->recoveryAlertMessage(), question) << "asked again once capture stopped";

    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    settle();
    EXPECT_EQ(model->recoveryAlertMessage(), question);
    // The storage hold keeps the deletion pending: the summary remains, but the question is not
    // asked while the discard is being taken.
    auto hold = std::make_unique<coordinator_testing::StorageHold>();
    model->discardPendingSession();
    settle();
    EXPECT_TRUE(coordinator->pendingRecoverySummary()) << "the file is still being deleted";
    EXPECT_FALSE(model->recoveryAlertMessage()) << "not asked while the answer is taken";
    hold->release();
    EXPECT_TRUE(eventually([&] { return !coordinator->pendingRecoverySummary(); }));
    settle();
    EXPECT_FALSE(model->recoveryAlertMessage());
    EXPECT_FALSE(Corvale::testing::sealedStore().mostRecentRecoverable());
}

TEST_F(ContentViewModelTest, GatesArePublishedAfterTheChangeSettles)
{
    make();
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    settle();
    ASSERT_EQ(model->gate(), ContentGate::Kind::content);
    int changes = 0;
    QObject::connect(model.get(), &ContentViewModel::changed, model.get(), [&] { ++changes; });

    account.checkingSession = true;
    Q_EMIT account.changed();
    // Right after the signal the gate is still content; only after settling does it become
    // signInCheck, with exactly one changed signal.
    EXPECT_EQ(model->gate(), ContentGate::Kind::content);
    settle();
    EXPECT_EQ(model->gate(), ContentGate::Kind::signInCheck);
    EXPECT_EQ(changes, 1);

    // A library page change is published the same way: one more changed signal, with the route
    // updated.
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::progress());
    settle();
    EXPECT_EQ(model->route().view, ContentRoute::View::progressDashboardView);
    EXPECT_EQ(changes, 2);
}

TEST_F(ContentViewModelTest, TheOpenSettingsNoticeReachesEveryGate)
{
    account.loginRequired = true;
    make();
    // With sign-in required, the gate is signInGate rather than content, yet the settings request
    // still arrives; a notice with a different name triggers nothing.
    ASSERT_EQ(model->gate(), ContentGate::Kind::signInGate);
    int requests = 0;
    QObject::connect(model.get(), &ContentViewModel::openSettingsRequested, model.get(), [&] { ++requests; });
    notifications.post(QStringLiteral("com.corvale.app.open-settings"));
    notifications.post(QStringLiteral("com.corvale.app.something-else"));
    EXPECT_EQ(requests, 1);
}

// ---- The update service's part.

// A main window's root with a production build's update service, whose
// updater is a fake.
class ContentViewModelUpdatesTest : public ContentViewModelTest {
protected:
    // A manual clock lets the update service's hourly limit on background checks be stepped with
    // advance().
    Platform::ManualContinuousClock clock { std::chrono::hours(1000) };
    // This stays null until the service calls its controller factory, which happens when the
    // window is shown.
    Platform::qt::FakeUpdater* updater = nullptr;
    // The app info describes a production build with a feed and a key, so once configured the
    // service reports updates as available.
    AppUpdateService updates { AppUpdateService::Dependencies {
        .makeController =
            [this](Platform::qt::UpdaterDelegate& delegate) {
                auto made = std::make_unique<Platform::qt::FakeUpdater>(delegate);
                updater = made.get();
                return made;
            },
        .info =
            [] {
                return Platform::AppInfo(nlohmann::json {
                    { "CorvaleBackendEnvironment", "production" },
                    { "SUFeedURL", "https://updates.corvale.example/appcast.xml" },
                    { "SUPublicEDKey", Platform::DefaultsBase64::encode(std::vector<std::uint8_t>(32, 7)) },
                });
            },
        .clock = &clock,
        .defaults = env.defaults,
    } };
    // Counts the relaunches the fake updater has performed after a held-back install resumes.
    int relaunches = 0;

    void makeWithUpdates()
    {
        // Same as make(), except that the services point at this fixture's update service.
        ContentViewServices withUpdates = services();
        withUpdates.updates = &updates;
        model = std::make_unique<ContentViewModel>(withUpdates, Qt::ApplicationActive);
    }

    // The updater wants to relaunch while the workday is busy.
    void holdBackARelaunch()
    {
        // This requires a controller, requires isSafeToRestart to be false because the workday is
        // busy, and requires the fake to accept the relaunch, so the install waits for a quieting
        // change.
        ASSERT_NE(updater, nullptr);
        ASSERT_FALSE(updates.isSafeToRestart());
        ASSERT_TRUE(updater->offerRelaunch([this] { ++relaunches; }));
    }
};

TEST_F(ContentViewModelUpdatesTest, ShowingTheWindowConfiguresTheUpdates)
{
    makeWithUpdates();
    // The service is not available until shown() configures it.
    EXPECT_FALSE(updates.isAvailable());
    model->shown();
    EXPECT_TRUE(updates.isAvailable());
    EXPECT_TRUE(updates.canCheckForUpdates());
}

TEST_F(ContentViewModelUpdatesTest, EachQuietingChangeResumesAHeldBackInstall)
{
    makeWithUpdates();
    model->shown();
    settle();

    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    settle();
    holdBackARelaunch();
    // Moving from capturing to paused resumes the held-back install.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    settle();
    EXPECT_EQ(relaunches, 1) << "a workday state change";

    // Finalizing keeps restart blocked; its end is a separate change that resumes the held-back
    // install.
    CoordinatorState::setIsFinalizingCapture(*coordinator, true);
    settle();
    holdBackARelaunch();
    CoordinatorState::setIsFinalizingCapture(*coordinator, false);
    settle();
    EXPECT_EQ(relaunches, 2) << "the end of the finalization";

    // With nothing held back, another quieting change performs no relaunch.
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    settle();
    EXPECT_EQ(relaunches, 2) << "nothing held back: nothing runs";
}

TEST_F(ContentViewModelUpdatesTest, TheMenuBarItemIsInstalledBeforeTheUpdatesAreConfigured)
{
    ContentViewServices withUpdates = services();
    withUpdates.updates = &updates;
    std::vector<bool> updatesConfiguredAtInstall;
    // Records, for each menu-bar install, whether updates were configured yet, and checks that the
    // install receives the coordinator's session.
    withUpdates.installMenuBar = [this, &updatesConfiguredAtInstall](WorkdayObjects handed) {
        EXPECT_EQ(&handed.session, &coordinator->session());
        updatesConfiguredAtInstall.push_back(updates.isAvailable());
    };
    model = std::make_unique<ContentViewModel>(withUpdates, Qt::ApplicationActive);
    model->shown();
    // Exactly one install happened, before configuration, and shown() configured the updates
    // afterwards.
    EXPECT_EQ(updatesConfiguredAtInstall, std::vector<bool> { false });
    EXPECT_TRUE(updates.isAvailable());
}

TEST_F(ContentViewModelUpdatesTest, TheCloudReviewsBusyFlagResumesAHeldBackInstall)
{
    makeWithUpdates();
    model->shown();
    settle();
    // Each busy flip is followed by settle(), so the resume it causes is counted before the next
    // check.
    const auto setBusy = [this](bool busy) {
        BackendMainReviewModelTestAccess::setBusy(coordinator->backendReview(), busy);
        settle();
    };

    setBusy(true);
    holdBackARelaunch();
    setBusy(false);
    EXPECT_EQ(relaunches, 1) << "the review ended";

    // The coordinator replaces its review model: one at rest in place of a
    // busy one is a change of the flag too.
    setBusy(true);
    holdBackARelaunch();
    // Replacing a busy review model with one at rest resumes the install, as if the flag had
    // cleared.
    coordinator->setBackendReview(
        std::make_shared<BackendMainReviewModel>(nullptr, nullptr, BackendReviewRunner::Options {}));
    settle();
    EXPECT_EQ(relaunches, 2) << "replaced by a model at rest";

    setBusy(true);
    holdBackARelaunch();
    setBusy(false);
    EXPECT_EQ(relaunches, 3) << "the new model's flag is followed";
}

TEST_F(ContentViewModelUpdatesTest, ANetworkRecoveryChecksForUpdatesAfterStartingSync)
{
    env.account = FakeAccountModel::signedInAs("user-1");
    env.ownership.setStatus(LocalDataAccessStatus::allowed);
    ContentViewServices withUpdates = services();
    withUpdates.updates = &updates;
    std::vector<int> checksWhenSyncStarted;
    // Records the background check count at each sync start, so the test can see that sync started
    // before the update check.
    withUpdates.startReviewSync = [this, &checksWhenSyncStarted](const QString&) {
        checksWhenSyncStarted.push_back(updater ? updater->backgroundChecks : -1);
    };
    model = std::make_unique<ContentViewModel>(withUpdates, Qt::ApplicationActive);
    model->shown();
    settle();
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->backgroundChecks, 0) << "no recovery at launch";

    network.start();
    // Launch entries are cleared so that only the recovery's sync start is recorded; it saw zero
    // checks, and the single check came after it.
    checksWhenSyncStarted.clear();
    recoverNetwork();
    EXPECT_TRUE(eventually([&] { return updater->backgroundChecks == 1; }));
    EXPECT_EQ(checksWhenSyncStarted, std::vector<int> { 0 });

    // Within the hour: the service declines.
    recoverNetwork();
    settle();
    EXPECT_EQ(updater->backgroundChecks, 1);
    clock.advance(std::chrono::seconds(3600));
    recoverNetwork();
    EXPECT_TRUE(eventually([&] { return updater->backgroundChecks == 2; }));
}

} // namespace
} // namespace Corvale
