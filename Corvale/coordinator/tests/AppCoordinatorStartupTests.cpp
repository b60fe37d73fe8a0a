/*
 * Tests what an AppCoordinator shows and stores right after launch: the workday state, the offer
 * to recover an unsubmitted session, settings read back from the stores, history order and
 * progress focus, the status text and menu-bar symbol, and which assignments notify. Each fixture
 * test gets a fresh CoordinatorEnvironment, seeds attestation, stores or archives before calling
 * launch(), then checks the coordinator's accessors and the recorded coordinator events. The
 * recovery test instead uses a CaptureWorkday and a HeldFirstKeyPreparation. That pair blocks the
 * first key preparation on the I/O thread so that capture can begin and checkpoint while start-up
 * is still waiting for the keyring.
 */
#include "Corvale/testing/CoordinatorHarness.h"

#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/coordinator/tests/CaptureHarness.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorStartupTests {

// Builds an archive whose run ends at `reviewedAt` and starts one hour earlier, with `focus` as
// its next focus; the ids are random, so each call gives a distinct archive and two saves never
// replace one another.
ReviewArchive archiveWithFocus(std::optional<IssueType> focus, Platform::json::Date reviewedAt)
{
    return ReviewArchive(Platform::Uuid::random(), Platform::Uuid::random(), reviewedAt - std::chrono::hours(1),
        reviewedAt, QStringLiteral("本机初步分析"), QStringLiteral("本机筛选"), 0, 0, {}, {}, {}, 3, std::nullopt, {},
        focus);
}

class AppCoordinatorStartup : public ::testing::Test {
protected:
    // Rebuilt for every test by the fixture, so stores, keychain and events never carry over
    // between tests.
    CoordinatorEnvironment environment;
};

TEST_F(AppCoordinatorStartup, FirstLaunchWithoutAttestationAsksForSetupAndLooksForNothing)
{
    // A capturing session with three segments exists, but without attest() the coordinator stops
    // at setup and does not even report it.
    storeSession(environment.clock, 3, PersistedSessionStage::capturing);

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(coordinator->workplacePermissionConfirmed());
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    // The list is compared whole, so any additional start-up event would fail this test.
    EXPECT_EQ(environment.coordinatorEvents(), QStringList { "privacy_setup_required" });
}

TEST_F(AppCoordinatorStartup, LaunchWithAttestationOffersTheUnsubmittedSession)
{
    environment.attest();
    // The same stored session as in the first test; with attestation its segment count, 3, appears
    // in the summary.
    storeSession(environment.clock, 3, PersistedSessionStage::capturing);

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(coordinator->workplacePermissionConfirmed());
    EXPECT_EQ(coordinator->pendingRecoverySummary(),
        QStringLiteral("发现一份未提交的本地加密转写（3 段）。恢复不会重新开启麦克风。"));
    EXPECT_EQ(environment.coordinatorEvents(), QStringList { "app_ready" });
}

TEST_F(AppCoordinatorStartup, CompletedSessionsAreNotOffered)
{
    environment.attest();
    // A completed session is still stored, but only unfinished stages count as recoverable.
    storeSession(environment.clock, 2, PersistedSessionStage::completed);

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
}

TEST_F(AppCoordinatorStartup, AnUnreadableStoreGivesNoHistoryAndNoAlert)
{
    environment.attest();
    storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    Corvale::testing::sealedStore().saveReview(archiveWithFocus(IssueType::clarity, environment.clock.now()));
    // The failure is set after the session and archive were written, so the data exists but cannot
    // be unsealed at launch.
    environment.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(coordinator->reviewHistory().empty());
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    // The key failure is reported before app_ready, and launch still reaches the ready state
    // instead of stopping.
    EXPECT_EQ(environment.coordinatorEvents(), (QStringList { "local_encryption_key_unavailable", "app_ready" }));
}

TEST_F(AppCoordinatorStartup, InitialValuesFollowTheStoredSettings)
{
    environment.stores.transcriptionEngine.save(TranscriptionEngine::murmuro);
    environment.stores.speechVoice.save(QStringLiteral("am_adam"));
    environment.stores.consent.setCloudAllowed(true);
    // The card limit is stored as a 64-bit integer under the display settings key and read back as
    // 2.
    environment.defaults.set(std::int64_t { 2 }, ReviewDisplaySettings::cardLimitKey);
    environment.stores.coachingPolicy.update([](CoachingPolicy& policy) {
        // The limits read back are 80 and 10, not the stored 200 and 5, so the coordinator does
        // not pass these policy values through unchanged.
        policy.local.maximumPreliminaryCandidates = 200;
        policy.local.maximumCloudCandidates = 5;
    });

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->transcriptionEngine(), TranscriptionEngine::murmuro);
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), QStringLiteral("am_adam"));
    EXPECT_TRUE(coordinator->cloudAnalysisAllowed());
    EXPECT_EQ(coordinator->reviewLocalLimit(), 80);
    EXPECT_EQ(coordinator->reviewCandidateLimit(), 10);
    EXPECT_EQ(coordinator->reviewCardLimit(), 2);
    EXPECT_EQ(coordinator->selectedMicrophone(), QStringLiteral("USB Microphone"));
    EXPECT_EQ(coordinator->microphonePermission(), MicrophonePermissionState::authorized);
}

TEST_F(AppCoordinatorStartup, DefaultsWithNothingStored)
{
    // With no input device the selected microphone falls back to the system-default label instead
    // of a device name.
    environment.inputDevice.reset();

    const auto coordinator = environment.launch();

    EXPECT_FALSE(coordinator->cloudAnalysisAllowed());
    EXPECT_EQ(coordinator->transcriptionEngine(), TranscriptionEngine::apple);
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), QStringLiteral("af_heart"));
    EXPECT_EQ(coordinator->selectedMicrophone(), QStringLiteral("系统默认输入"));
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
    EXPECT_EQ(coordinator->reviewProgressText(), QStringLiteral("正在准备本次复盘…"));
    EXPECT_EQ(coordinator->reviewSourceLabel(), QStringLiteral("本机初步分析"));
    EXPECT_EQ(coordinator->reviewScreeningLabel(), QStringLiteral("本机筛选"));
    EXPECT_TRUE(coordinator->isLatestTranscriptFinal());
    EXPECT_TRUE(coordinator->isHeadphoneRouteAvailable());
    // Unstored limits come out as 80 local, 40 candidates and 3 cards.
    EXPECT_EQ(std::tuple(
                  coordinator->reviewLocalLimit(), coordinator->reviewCandidateLimit(), coordinator->reviewCardLimit()),
        std::tuple(80, 40, 3));
    // The first launch stores the policy; no limit observer wrote it first.
    EXPECT_EQ(environment.stores.coachingPolicy.load().revision, 0);
    // The policy key is written by the launch itself, while the card limit key stays absent
    // because nothing set it.
    EXPECT_TRUE(environment.defaults.objectForKey(CoachingPolicyStore::storageKey).has_value());
    EXPECT_FALSE(environment.defaults.objectForKey(ReviewDisplaySettings::cardLimitKey).has_value());
    // Launch builds the system services exactly once.
    EXPECT_EQ(environment.systemServicesMade, 1);
}

TEST_F(AppCoordinatorStartup, HistoryIsReadNewestFirstAndItsFocusAdoptedWhenNoneIsStored)
{
    const auto now = environment.clock.now();
    // Archives are saved oldest first, three hours apart, so a newest-first read must reverse the
    // save order.
    Corvale::testing::sealedStore().saveReview(archiveWithFocus(IssueType::grammar, now - std::chrono::hours(3)));
    Corvale::testing::sealedStore().saveReview(archiveWithFocus(IssueType::clarity, now));

    const auto coordinator = environment.launch();

    ASSERT_EQ(coordinator->reviewHistory().size(), 2U);
    EXPECT_EQ(coordinator->reviewHistory().front().nextFocusType(), std::optional<IssueType>(IssueType::clarity));
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::clarity));
    // The focus taken from the newest archive is also saved back into the progress-focus store.
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::clarity));
}

TEST_F(AppCoordinatorStartup, AStoredFocusWinsOverTheNewestArchive)
{
    // With a stored grammar focus, the newer clarity archive does not replace it.
    environment.stores.progressFocus.save(IssueType::grammar);
    Corvale::testing::sealedStore().saveReview(archiveWithFocus(IssueType::clarity, environment.clock.now()));

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::grammar));
}

TEST_F(AppCoordinatorStartup, PlaybackFinishedClearsThePlayingTextAndOutlivesTheCoordinatorHarmlessly)
{
    auto coordinator = environment.launch();
    CoordinatorState::setPlayingPracticeText(*coordinator, QStringLiteral("Let me walk you through it."));

    // onPlaybackFinished() hands back the callback the coordinator installed, which is called
    // directly here.
    environment.playback.onPlaybackFinished()();
    EXPECT_EQ(coordinator->playingPracticeText(), std::nullopt);

    coordinator.reset();
    // Called again after the coordinator is gone; the test passes as long as this call has no
    // effect on the destroyed object.
    environment.playback.onPlaybackFinished()();
}

TEST_F(AppCoordinatorStartup, StatusAndSymbolFollowTheState)
{
    const auto coordinator = environment.launch();
    struct Row {
        WorkdayState state;
        bool finalizing;
        const char* symbol;
        const char* status;
    };
    // Finishing appears twice because its symbol and text depend on whether the capture is still
    // finalizing.
    const Row rows[] = {
        { WorkdayState::setupRequired, false, "waveform.circle", "需要完成隐私设置" },
        { WorkdayState::ready, false, "waveform.circle", "可以开始实时转写" },
        { WorkdayState::capturing, false, "waveform.circle.fill", "正在处理所选麦克风" },
        { WorkdayState::paused, false, "pause.circle.fill", "实时转写已暂停" },
        { WorkdayState::selectingTurns, false, "waveform.circle", "选择要用于复盘的转写" },
        { WorkdayState::finishing, true, "waveform.circle.fill", "正在完成最后一段转写" },
        { WorkdayState::finishing, false, "waveform.circle", "正在整理本次英语表达" },
        { WorkdayState::completed, false, "waveform.circle", "本次复盘已准备好" },
    };
    for (const Row& row : rows) {
        CoordinatorState::setWorkdayState(*coordinator, row.state);
        CoordinatorState::setIsFinalizingCapture(*coordinator, row.finalizing);
        // The state's number is streamed so that a failure names the row it came from.
        EXPECT_EQ(coordinator->menuBarSymbol(), QString::fromUtf8(row.symbol)) << static_cast<int>(row.state);
        EXPECT_EQ(coordinator->statusText(), QString::fromUtf8(row.status)) << static_cast<int>(row.state);
    }
}

TEST_F(AppCoordinatorStartup, StatusNotifiesWhenFinalizingEndsWithinFinishing)
{
    const auto coordinator = environment.launch();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::finishing);
    CoordinatorState::setIsFinalizingCapture(*coordinator, true);
    // The counters attach only after the setup assignments, so they see only the flag change that
    // follows.
    const NotificationCounter status(&coordinator->session(), &WorkdaySession::statusTextChanged);
    const NotificationCounter state(&coordinator->session(), &WorkdaySession::workdayStateChanged);

    CoordinatorState::setIsFinalizingCapture(*coordinator, false);

    EXPECT_EQ(status.count(), 1);
    // Only the finalizing flag changed, so the status text notifies while the workday state does
    // not.
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(coordinator->statusText(), QStringLiteral("正在整理本次英语表达"));
}

TEST_F(AppCoordinatorStartup, EveryStateAssignmentTellsTheMenuBarButOnlyChangesNotify)
{
    const auto coordinator = environment.launch();
    int menuBarCalls = 0;
    // The callback counts both assignments: the first, which changes the state to paused, and the
    // repeat below.
    coordinator->setMenuBarStateDidChange([&] { ++menuBarCalls; });
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    const NotificationCounter changes(&coordinator->session(), &WorkdaySession::workdayStateChanged);

    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);

    // Two calls show the menu bar hears even the repeat assignment, while the counter attached
    // before it saw no state change.
    EXPECT_EQ(menuBarCalls, 2);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AppCoordinatorStartup, CanStartNeedsAttestationAndOwnership)
{
    environment.attest();
    {
        // The inner scope destroys this coordinator before the second launch.
        const auto coordinator = environment.launch();
        EXPECT_TRUE(coordinator->canStart());
        CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, false);
        EXPECT_FALSE(coordinator->canStart());
    }
    // Attestation is kept, but the local data now belongs to another account, so starting a
    // capture is refused.
    environment.giveLocalDataToAnotherAccount();
    const auto coordinator = environment.launch();
    EXPECT_TRUE(coordinator->workplacePermissionConfirmed());
    EXPECT_FALSE(coordinator->canStart());
}

// Holds the first preparation of the key on its I/O thread, as the
// desktop's keyring prompt of the launch does for as long as the user leaves
// it standing; later preparations pass. Made after the workday, so it lets
// the held thread go before the workday's keychain goes.
class HeldFirstKeyPreparation {
public:
    ~HeldFirstKeyPreparation() { release(); }

    // Called on the I/O thread in place of the keyring's prompt.
    void pass()
    {
        // The counter is atomic because the I/O thread increments it; post-increment yields 0 only
        // on the first call, so only that call blocks.
        if (calls_++ == 0) {
            // Its own copy: release() in the destructor wakes it while the
            // members go.
            const std::shared_future<void> released = released_;
            // Sets held_ before waiting so waitUntilHeld() can return; only the first call ever
            // reaches this, so the promise is set once.
            held_.set_value();
            released.wait();
        }
    }
    // Blocks the test until the first preparation is held.
    void waitUntilHeld() { isHeld_.wait(); }
    void release()
    {
        // Both the test and the destructor call release(); the flag keeps set_value from running a
        // second time on the same promise, which would throw.
        if (!releasedOnce_) {
            releasedOnce_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> held_;
    // Relies on declaration order: held_ is constructed before this initializer takes its future.
    std::shared_future<void> isHeld_ = held_.get_future().share();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<int> calls_ = 0;
    bool releasedOnce_ = false;
};

// Start-up, and the privacy setup, look for a session left unsubmitted only
// once the keyring has answered, which may be long after the user started
// capturing. The live session has checkpointed under its own id by then: it
// is no session to recover, and offering it would restore the workday over
// its own capture.
TEST(AppCoordinatorStartupRecovery, ASessionCapturedWhileTheKeyringPromptStandsIsNotOfferedBack)
{
    enum class Prompt { launch, privacySetup };
    // Each pass builds its own workday and keyring, so a hold from one scenario cannot affect the
    // next.
    for (const Prompt prompt : { Prompt::launch, Prompt::privacySetup }) {
        SCOPED_TRACE(prompt == Prompt::launch ? "launch" : "privacy setup");
        // Only the launch scenario starts attested; the privacy-setup one starts without
        // attestation so that completing the setup triggers the key preparation.
        CaptureWorkday workday(prompt == Prompt::launch);
        HeldFirstKeyPreparation keyring;
        workday.adjustServices = [&keyring](AppCoordinatorServices& services) {
            services.io = &Corvale::testing::executors().io;
            // The original preparation is captured by value before the member is replaced, so the
            // wrapper calls it instead of itself.
            services.prepareLocalEncryptionKey = [&keyring, prepare = services.prepareLocalEncryptionKey] {
                keyring.pass();
                prepare();
            };
        };
        AppCoordinator& coordinator = workday.beginLaunch();
        std::optional<QCoro::Task<>> settingUp;
        if (prompt == Prompt::privacySetup) {
            // Before the setup the launch only looks the key up.
            runTask(untilStarted(coordinator));
            coordinator.session().setWorkplacePermissionConfirmed(true);
            // The setup task is kept, not run, because its key preparation is now held on the I/O
            // thread.
            settingUp = coordinator.completePrivacySetup();
        }
        // From here on, start-up or the setup is blocked inside the first key preparation.
        keyring.waitUntilHeld();

        runTask(coordinator.start());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
        workday.service().send(finalUpdate(0, QStringLiteral("We should ship it on Friday.")));
        workday.settleStorage();
        ASSERT_TRUE(workday.checkpoint().has_value());
        // In the launch case start-up is still waiting on the key; in the setup case launch
        // finished earlier and only the setup waits.
        EXPECT_EQ(coordinator.hasFinishedStartup(), prompt == Prompt::privacySetup);

        keyring.release();
        // Resumes whichever task was waiting on the keyring so it finishes its recovery lookup.
        runTask(settingUp ? std::move(*settingUp) : untilStarted(coordinator));

        EXPECT_EQ(coordinator.pendingRecoverySummary(), std::nullopt);
        // Besides the public summary, the coordinator must hold no recoverable session internally,
        // or a later restore could replace the live capture.
        EXPECT_FALSE(AppCoordinatorTestAccess::hasRecoverableSession(coordinator));
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    }
}

TEST(ReviewLibraryPage, DetailPagesAreEqualByTheirArchive)
{
    const auto id = Platform::Uuid::random();
    // Detail pages compare by archive id, so two pages built from the same id are equal.
    EXPECT_EQ(ReviewLibraryPage::detail(id), ReviewLibraryPage::detail(id));
    EXPECT_NE(ReviewLibraryPage::detail(id), ReviewLibraryPage::detail(Platform::Uuid::random()));
    EXPECT_NE(ReviewLibraryPage::detail(id), ReviewLibraryPage::workday());
    // A default-constructed page equals the workday page.
    EXPECT_EQ(ReviewLibraryPage(), ReviewLibraryPage::workday());
    EXPECT_NE(ReviewLibraryPage::history(), ReviewLibraryPage::progress());
}

} // namespace AppCoordinatorStartupTests
