/*
 * Checks how the coordinator's consent actions reset the workday and its stores: revoking
 * workplace consent, asking for and revoking cloud consent, and restoring default settings. Each
 * test launches an AppCoordinator from a CaptureWorkday and forces its state through the
 * CoordinatorState and Access helpers. It then drives one coroutine to completion with runTask.
 * Finally it reads back the coordinator, the consent store, the written checkpoint and the event
 * log. ConsentWorkday gives several tests the same start: an attested coordinator with two turns
 * open and offered for review.
 */
#include "CaptureHarness.h"
#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorConsentTests {

using Access = AppCoordinatorTestAccess;

// An attested coordinator in `state` with an open session of two turns,
// both offered for review.
struct ConsentWorkday {
    CaptureWorkday workday;
    // Set from the reference that workday.launch() returns, so it is only used while the
    // ConsentWorkday that holds it is alive.
    AppCoordinator* coordinator = nullptr;

    explicit ConsentWorkday(WorkdayState state)
    {
        // The session and state helpers act on a launched coordinator, so launch comes first.
        coordinator = &workday.launch();
        // Both turns are timed from a start 30 minutes before the harness clock's now.
        const auto start = workday.environment.clock.now() - std::chrono::minutes(30);
        const auto turns = makeTurns(2, start);
        Access::openSession(*coordinator, start, turns);
        CoordinatorState::setTurnsForReview(*coordinator, turns);
        // The workday state is forced last, after the session and review list exist, so each test
        // begins in exactly `state` whatever openSession set.
        CoordinatorState::setWorkdayState(*coordinator, state);
    }
};

// For every workday state, revoking workplace consent must drop to setupRequired, clear the
// attestation, store a refused cloud choice and notify the menu bar once. It must also checkpoint
// the open session at the stage the row gives, or not at all for a completed workday.
TEST(AppCoordinatorConsent, RevokingTheWorkplaceConsentCheckpointsEveryUnreviewedWorkday)
{
    struct Row {
        WorkdayState state;
        std::optional<PersistedSessionStage> stage;
    };
    // Both capturing and paused map to the capturing stage, selectingTurns keeps its own stage,
    // and completed expects no checkpoint.
    const Row rows[] = {
        { WorkdayState::capturing, PersistedSessionStage::capturing },
        { WorkdayState::paused, PersistedSessionStage::capturing },
        { WorkdayState::selectingTurns, PersistedSessionStage::selectingTurns },
        // An archived review must not come back as an unsubmitted session.
        { WorkdayState::completed, std::nullopt },
    };
    for (const Row& row : rows) {
        // Tags failures with the state's integer value so a failing row can be told apart.
        SCOPED_TRACE(static_cast<int>(row.state));
        ConsentWorkday setup(row.state);
        AppCoordinator& coordinator = *setup.coordinator;
        int menuBarCalls = 0;
        coordinator.setMenuBarStateDidChange([&] { ++menuBarCalls; });

        runTask(coordinator.revokeWorkplaceConsent());

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
        EXPECT_FALSE(coordinator.workplacePermissionConfirmed());
        EXPECT_FALSE(setup.workday.environment.stores.consent.hasCurrentAttestation());
        // The cloud choice becomes an explicit false, not a cleared value; restoring the settings,
        // by contrast, leaves it as nullopt.
        EXPECT_EQ(setup.workday.environment.stores.consent.cloudChoice(), std::optional(false));
        EXPECT_FALSE(coordinator.cloudAnalysisAllowed());
        EXPECT_EQ(menuBarCalls, 1);
        const auto written = setup.workday.checkpoint();
        // A missing checkpoint maps to nullopt, so one comparison covers both "written at this
        // stage" and "not written" rows.
        EXPECT_EQ(written ? std::optional(written->stage()) : std::nullopt, row.stage);
        if (written) {
            EXPECT_EQ(written->turns().size(), 2u);
        }
    }
}

// A review shows the cloud prompt until an answer is stored. Dismissing it for login stores
// nothing, so the next review asks again.
TEST(AppCoordinatorConsent, AReviewWaitsForTheCloudAnswer)
{
    ConsentWorkday setup(WorkdayState::selectingTurns);
    AppCoordinator& coordinator = *setup.coordinator;
    ConsentStore& consent = setup.workday.environment.stores.consent;

    coordinator.beginSelectedTurnsReview();
    EXPECT_TRUE(coordinator.showingCloudConsent());
    coordinator.dismissCloudConsentForLogin();
    EXPECT_FALSE(coordinator.showingCloudConsent());
    EXPECT_EQ(consent.cloudChoice(), std::nullopt);

    coordinator.beginSelectedTurnsReview();
    ASSERT_TRUE(coordinator.showingCloudConsent());
    coordinator.resolveCloudConsent(true);
    EXPECT_FALSE(coordinator.showingCloudConsent());
    EXPECT_TRUE(coordinator.cloudAnalysisAllowed());
    EXPECT_EQ(consent.cloudChoice(), std::optional(true));

    // Asked once: the stored answer stands.
    coordinator.beginSelectedTurnsReview();
    EXPECT_FALSE(coordinator.showingCloudConsent());

    // Revoking stores false rather than clearing the choice, yet an explicit requestCloudConsent
    // still shows the prompt.
    coordinator.revokeCloudConsent();
    EXPECT_FALSE(coordinator.cloudAnalysisAllowed());
    EXPECT_EQ(consent.cloudChoice(), std::optional(false));

    coordinator.requestCloudConsent();
    EXPECT_TRUE(coordinator.showingCloudConsent());
}

// In the finishing state, revoking cloud consent cancels the review run and returns to
// selectingTurns. The review list revision goes up by exactly one, the selection is checkpointed
// and a cancel event is logged.
TEST(AppCoordinatorConsent, RevokingTheCloudConsentDuringAReviewRunPutsTheSelectionBack)
{
    ConsentWorkday setup(WorkdayState::finishing);
    AppCoordinator& coordinator = *setup.coordinator;
    const int revision = coordinator.reviewTurnListRevision();

    coordinator.revokeCloudConsent();
    // Lets the queued checkpoint write finish before the test reads it back.
    setup.workday.settleStorage();

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator.reviewTurnListRevision(), revision + 1);
    const auto written = setup.workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::selectingTurns);
    EXPECT_TRUE(setup.workday.environment.coordinatorEvents().contains("review_processing_cancelled"));
}

TEST(AppCoordinatorConsent, RestoringTheSettingsPutsEveryDefaultBackAndKeepsTheData)
{
    CaptureWorkday workday;
    AppStores& stores = workday.environment.stores;
    // A capturing session of three turns is stored before launch, so the launched coordinator
    // offers it for recovery.
    const auto stored = storeSession(workday.environment.clock, 3, PersistedSessionStage::capturing);
    stores.consent.setCloudAllowed(true);
    stores.transcriptionEngine.save(TranscriptionEngine::murmuro);
    stores.progressFocus.save(IssueType::clarity);
    AppCoordinator& coordinator = workday.launch();
    ASSERT_TRUE(coordinator.pendingRecoverySummary().has_value());
    // These three values are set after launch, directly on the coordinator, to check that the
    // restore resets in-memory settings too.
    CoordinatorState::setPracticeVoiceIdentifier(coordinator, QStringLiteral("bf_emma"));
    CoordinatorState::setReviewLocalLimit(coordinator, 30);
    CoordinatorState::setReviewCardLimit(coordinator, 1);

    // The restore reports success as true; the refusal test below expects false.
    EXPECT_TRUE(runTask(coordinator.restoreDefaultSettings()));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(stores.consent.hasCurrentAttestation());
    EXPECT_EQ(stores.consent.cloudChoice(), std::nullopt);
    EXPECT_FALSE(coordinator.cloudAnalysisAllowed());
    EXPECT_EQ(coordinator.transcriptionEngine(), TranscriptionEngine::apple);
    EXPECT_EQ(coordinator.practiceVoiceIdentifier(), QString::fromUtf8(SpeechVoiceSettings::defaultVoiceIdentifier));
    EXPECT_EQ(coordinator.reviewLocalLimit(), 80);
    // The candidate limit was never changed but is still checked against its default.
    EXPECT_EQ(coordinator.reviewCandidateLimit(), 40);
    EXPECT_EQ(coordinator.reviewCardLimit(), 3);
    EXPECT_EQ(coordinator.nextFocusType(), std::nullopt);
    // Only the visible offer is cleared: the session stays recoverable and its file stays in the
    // sealed store.
    EXPECT_EQ(coordinator.pendingRecoverySummary(), std::nullopt);
    // Offered again by the next privacy setup.
    EXPECT_TRUE(Access::hasRecoverableSession(coordinator));
    EXPECT_TRUE(Corvale::testing::sealedStore().session(stored.id()).has_value());
    EXPECT_EQ(coordinator.settingsMessage(),
        QStringLiteral("已恢复默认设置并撤回使用授权。转写、复盘和收藏已保留；请重新完成首次使用确认。"));
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("settings_restored"));

    // After a restore the next review asks for the cloud choice again.
    CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
    runTask(coordinator.completePrivacySetup());
    runTask(coordinator.recoverPendingSession());
    runTask(coordinator.finish());
    coordinator.beginSelectedTurnsReview();
    EXPECT_TRUE(coordinator.showingCloudConsent());
}

// A completed workday has nothing left to review, so the restore writes no checkpoint and logs no
// checkpoint event.
TEST(AppCoordinatorConsent, RestoringAReviewedWorkdayWritesNoCheckpoint)
{
    ConsentWorkday setup(WorkdayState::completed);
    EXPECT_TRUE(runTask(setup.coordinator->restoreDefaultSettings()));
    EXPECT_EQ(setup.workday.checkpoint(), std::nullopt);
    EXPECT_EQ(setup.workday.environment.coordinatorEvents().filter("checkpoint").size(), 0);
}

// While a start or a pause is still in flight, the restore returns false and shows the refusal
// message, and the attestation stays. The pending operation then completes normally.
TEST(AppCoordinatorConsent, RestoringIsRefusedWhileCaptureStartsOrWindsDown)
{
    const QString refusal = QStringLiteral("请先查看或停止待完成的复盘，再恢复设置。");
    {
        CaptureWorkday workday;
        // The gate holds the next start part-way, so the restore runs while start() is still
        // pending.
        workday.nextStartGate = std::make_shared<Corvale::testing::TaskGate>();
        AppCoordinator& coordinator = workday.launch();
        QCoro::Task<> starting = coordinator.start();

        EXPECT_FALSE(runTask(coordinator.restoreDefaultSettings()));
        EXPECT_EQ(coordinator.settingsMessage(), refusal);
        EXPECT_TRUE(workday.environment.stores.consent.hasCurrentAttestation());

        workday.nextStartGate->release();
        runTask(std::move(starting));
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    }
    {
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.capturing();
        // Holding the service's finish keeps pause() from completing until releaseFinish.
        workday.service().holdFinish();
        QCoro::Task<> pausing = coordinator.pause();

        EXPECT_FALSE(runTask(coordinator.restoreDefaultSettings()));
        EXPECT_EQ(coordinator.settingsMessage(), refusal);

        workday.service().releaseFinish();
        runTask(std::move(pausing));
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        // A refused restore logs no settings_restored event.
        EXPECT_FALSE(workday.environment.coordinatorEvents().contains("settings_restored"));
    }
}

} // namespace AppCoordinatorConsentTests
