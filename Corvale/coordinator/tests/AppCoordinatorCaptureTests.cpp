/*
 * Drives the coordinator through capture using the `CaptureWorkday` harness. It covers start and
 * its permission prompt, failed and overlapping starts, consent revoked mid-wait, microphone
 * changes, how transcript updates become checkpointed turns, pause, finish, quit, and how
 * transcription services are replaced. Task gates, held finishes and `StorageHold` keep one step
 * waiting so another call can land meanwhile. Expectations compare the recorded coordinator
 * events, often with `mid(n)` to skip the events of launch and start.
 */
#include "CaptureHarness.h"
#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/TranscriptionEngineStore.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorCaptureTests {

using Access = AppCoordinatorTestAccess;

// The exact text expected in `captureErrorMessage` when the microphone is refused. Any change to
// the wording breaks the rows that use it.
const QString permissionMessage = QStringLiteral("请在“系统设置中的麦克风权限”中允许Corvale使用麦克风。");

TEST(AppCoordinatorCapture, StartOpensASessionOnTheDefaultInput)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    // The default input is changed after launch but before `start`, so the session must take the
    // device that is the default at start time.
    workday.input->changeDefaultDevice(
        Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset Microphone") });

    runTask(coordinator.start());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_FALSE(coordinator.isPreparingCapture());
    // The test clock has not moved, so the start time equals its current time.
    EXPECT_EQ(coordinator.startedAt(), workday.environment.clock.now());
    EXPECT_TRUE(Access::activeSessionID(coordinator).has_value());
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("Headset Microphone"));
    EXPECT_TRUE(workday.inputRunning());
    // This is the full event list, including `app_ready` from launch.
    EXPECT_EQ(workday.environment.coordinatorEvents(),
        (QStringList { "app_ready", "capture_start_requested", "transcription_engine_apple", "capture_started" }));
}

TEST(AppCoordinatorCapture, StartFollowsTheMicrophonePermission)
{
    struct Row {
        MicrophonePermissionState stored;
        std::optional<MicrophonePermissionState> answer;
        WorkdayState state;
        std::optional<QString> message;
        QStringList events;
    };
    // The rows cover three cases. Undetermined permission is asked and denied; permission already
    // denied fails without asking; undetermined permission is asked and authorized, which leads to
    // capture.
    const Row rows[] = {
        { MicrophonePermissionState::notDetermined, MicrophonePermissionState::denied, WorkdayState::ready,
            permissionMessage,
            { "capture_start_requested", "microphone_not_authorized", "capture_start_permission_denied" } },
        { MicrophonePermissionState::denied, std::nullopt, WorkdayState::ready, permissionMessage,
            { "capture_start_requested", "capture_start_permission_denied" } },
        { MicrophonePermissionState::notDetermined, MicrophonePermissionState::authorized, WorkdayState::capturing,
            std::nullopt,
            { "capture_start_requested", "microphone_authorized", "transcription_engine_apple", "capture_started" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.stored));
        CaptureWorkday workday;
        workday.permission = row.stored;
        workday.accessAnswer = row.answer;
        AppCoordinator& coordinator = workday.launch();

        runTask(coordinator.start());

        // A prompt happens only in the rows with an answer, which are the rows whose stored
        // permission is `notDetermined`.
        EXPECT_EQ(workday.accessRequests, row.answer ? 1 : 0);
        EXPECT_EQ(coordinator.workdayState(), row.state);
        EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        EXPECT_FALSE(coordinator.isPreparingCapture());
        // `mid(1)` drops the `app_ready` of launch.
        EXPECT_EQ(workday.environment.coordinatorEvents().mid(1), row.events);
    }
}

TEST(AppCoordinatorCapture, StartIsIgnoredOrBlockedOutsideItsConditions)
{
    {
        // Another account's data: nothing at all happens.
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        // With the local data belonging to another account, even `capture_start_requested` is
        // missing from the events.
        workday.environment.giveLocalDataToAnotherAccount();
        runTask(coordinator.start());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_EQ(workday.environment.coordinatorEvents(), QStringList { "app_ready" });
    }
    {
        // The attestation unticked: blocked, and said so.
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        // With the attestation unticked, the start is refused before the engine is chosen.
        CoordinatorState::setWorkplacePermissionConfirmed(coordinator, false);
        runTask(coordinator.start());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_FALSE(coordinator.isPreparingCapture());
        EXPECT_EQ(workday.environment.coordinatorEvents().mid(1),
            (QStringList { "capture_start_requested", "capture_start_blocked" }));
    }
}

TEST(AppCoordinatorCapture, AFailedStartLeavesNoSessionAndNoRunningService)
{
    // An input with no format makes the start fail as an unavailable input.
    const auto inputMissing = [](CaptureWorkday& workday) { workday.input->format = std::nullopt; };
    const auto serviceFails = [](CaptureWorkday& workday) {
        workday.nextStartError = std::make_exception_ptr(std::runtime_error("The recogniser is not installed."));
    };
    struct Row {
        std::function<void(CaptureWorkday&)> breakIt;
        QString message;
    };
    const Row rows[] = {
        { inputMissing, QString::fromStdString(AudioCaptureError(AudioCaptureError::Kind::unavailableInput).what()) },
        { serviceFails, QStringLiteral("The recogniser is not installed.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message.toStdString());
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        row.breakIt(workday);

        runTask(coordinator.start());

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_EQ(coordinator.captureErrorMessage(), row.message);
        EXPECT_EQ(coordinator.startedAt(), std::nullopt);
        EXPECT_EQ(Access::activeSessionID(coordinator), std::nullopt);
        EXPECT_FALSE(coordinator.isPreparingCapture());
        // Each failed start still stops its service once, so no service is left running.
        EXPECT_EQ(workday.service().stops, 1);
        EXPECT_EQ(workday.environment.coordinatorEvents().mid(1),
            (QStringList { "capture_start_requested", "transcription_engine_apple", "capture_start_failed" }));
    }
}

TEST(AppCoordinatorCapture, ASecondStartOrResumeWhileOneIsPreparingIsIgnored)
{
    CaptureWorkday workday;
    // The gate holds the service's start open, so the first start stays preparing until it is
    // released.
    workday.nextStartGate = std::make_shared<Corvale::testing::TaskGate>();
    AppCoordinator& coordinator = workday.launch();

    QCoro::Task<> starting = coordinator.start();
    ASSERT_TRUE(coordinator.isPreparingCapture());
    runTask(coordinator.start());
    // Two services exist: one from start-up and one from the first start. The ignored second start
    // made none.
    EXPECT_EQ(workday.services.size(), 2u);
    workday.nextStartGate->release();
    runTask(std::move(starting));
    // The ignored start records not even `capture_start_requested`.
    EXPECT_EQ(workday.environment.coordinatorEvents().count("capture_start_requested"), 1);

    // A resume while another resume prepares would start a second service.
    runTask(coordinator.pause());
    workday.nextStartGate = std::make_shared<Corvale::testing::TaskGate>();
    QCoro::Task<> resuming = coordinator.resume();
    ASSERT_TRUE(coordinator.isPreparingCapture());
    runTask(coordinator.resume());
    // A third service came from the first resume only; the ignored resume made none.
    EXPECT_EQ(workday.services.size(), 3u);
    workday.nextStartGate->release();
    runTask(std::move(resuming));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    // Only one start reached the newest service.
    EXPECT_EQ(workday.service().starts, 1);
    EXPECT_EQ(workday.environment.coordinatorEvents().count("capture_resumed"), 1);
}

TEST(AppCoordinatorCapture, ConsentRevokedWhileTheServiceStartsEndsTheStart)
{
    CaptureWorkday workday;
    workday.nextStartGate = std::make_shared<Corvale::testing::TaskGate>();
    AppCoordinator& coordinator = workday.launch();
    QCoro::Task<> starting = coordinator.start();

    // Consent is revoked while the gate still holds the service start.
    runTask(coordinator.revokeWorkplaceConsent());
    workday.nextStartGate->release();
    runTask(std::move(starting));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(coordinator.isPreparingCapture());
    EXPECT_EQ(coordinator.captureErrorMessage(), std::nullopt);
    EXPECT_EQ(Access::activeSessionID(coordinator), std::nullopt);
    EXPECT_FALSE(workday.inputRunning());
    // The waiting start notices that the context changed and ends without capturing.
    EXPECT_TRUE(workday.environment.coordinatorEvents().contains("capture_start_context_changed"));
    EXPECT_FALSE(workday.environment.coordinatorEvents().contains("capture_started"));
}

TEST(AppCoordinatorCapture, ConsentRevokedWhileThePermissionPromptIsOpenEndsTheStart)
{
    CaptureWorkday workday;
    workday.permission = MicrophonePermissionState::notDetermined;
    // This gate holds the permission prompt open instead of the service start.
    workday.accessGate = std::make_shared<Corvale::testing::TaskGate>();
    AppCoordinator& coordinator = workday.launch();
    QCoro::Task<> starting = coordinator.start();
    // The prompt has been requested but not answered when consent is revoked.
    ASSERT_EQ(workday.accessRequests, 1);

    runTask(coordinator.revokeWorkplaceConsent());
    workday.accessGate->release();
    runTask(std::move(starting));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(coordinator.isPreparingCapture());
    EXPECT_EQ(Access::activeSessionID(coordinator), std::nullopt);
    EXPECT_FALSE(workday.inputRunning());
    EXPECT_FALSE(workday.environment.coordinatorEvents().contains("capture_started"));
}

TEST(AppCoordinatorCapture, AFailedResumeSaysWhyAndStaysPaused)
{
    CaptureWorkday workday;
    // `capturing()` launches the workday and starts capture.
    AppCoordinator& coordinator = workday.capturing();
    runTask(coordinator.pause());
    workday.nextStartError = std::make_exception_ptr(std::runtime_error("The recogniser is not installed."));

    runTask(coordinator.resume());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.captureErrorMessage(), QStringLiteral("The recogniser is not installed."));
    EXPECT_FALSE(coordinator.isPreparingCapture());
    EXPECT_FALSE(workday.inputRunning());
    // A failed resume keeps the session, unlike a failed start.
    EXPECT_TRUE(Access::activeSessionID(coordinator).has_value());
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("capture_resume_failed"));
}

TEST(AppCoordinatorCapture, AMicrophoneChangeWhileTheServiceStartsIsTheMicrophoneCaptured)
{
    CaptureWorkday workday;
    workday.nextStartGate = std::make_shared<Corvale::testing::TaskGate>();
    AppCoordinator& coordinator = workday.launch();
    QCoro::Task<> starting = coordinator.start();

    // The device changes while the start is still waiting on its gate.
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    workday.nextStartGate->release();
    runTask(std::move(starting));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("Headset"));
    // A change before capture runs raises no question; the start takes the new device.
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), std::nullopt);
}

TEST(AppCoordinatorCapture, AMicrophoneChangeWhileCapturingPausesAndAsks)
{
    struct Row {
        std::optional<Platform::qt::AudioInputNode::Device> device;
        QString name;
        QString event;
    };
    const Row rows[] = {
        { Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") }, QStringLiteral("Headset"),
            QStringLiteral("microphone_change_detected") },
        { std::nullopt, QStringLiteral("未找到可用麦克风"), QStringLiteral("microphone_change_unavailable") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.capturing();
        // One final turn is settled first, so the checkpoint written on the change holds it.
        workday.service().send(finalUpdate(0, QStringLiteral("We should ship on Friday.")));
        workday.settleStorage();

        workday.changeDefaultDevice(row.device);

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), row.name);
        // The session keeps its original microphone until the user answers.
        EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("USB Microphone"));
        EXPECT_FALSE(workday.inputRunning());
        // The running service is stopped once by the change.
        EXPECT_EQ(workday.service().stops, 1);
        const auto written = workday.checkpoint();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
        EXPECT_EQ(written->turns().size(), 1u);
        EXPECT_TRUE(workday.environment.coordinatorEvents().contains(row.event));
    }
}

TEST(AppCoordinatorCapture, TheUsersAnswerToAMicrophoneChange)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    // The first change opens the question.
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    // While the question is open it names the device an answer would take.
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-3", QStringLiteral("Webcam") });
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), QStringLiteral("Webcam"));
    // The second change only renames the pending question; it is not detected a second time.
    EXPECT_EQ(workday.environment.coordinatorEvents().count("microphone_change_detected"), 1);

    coordinator.keepMicrophoneChangePaused();
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), std::nullopt);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(workday.environment.coordinatorEvents().count("microphone_change_left_paused"), 1);
    // A change while paused, with no question open, is not asked about.
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), std::nullopt);
    // Without a pending change neither answer does anything.
    const QStringList before = workday.environment.coordinatorEvents();
    coordinator.keepMicrophoneChangePaused();
    coordinator.confirmMicrophoneChangeAndResume();
    // Processing events gives any queued resume a chance to run, which shows that neither answer
    // did anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(workday.environment.coordinatorEvents(), before);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);

    runTask(coordinator.resume());
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-3", QStringLiteral("Webcam") });
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    // After a resume, two changes leave the question naming the last one, Headset. Confirming
    // takes that device at once.
    coordinator.confirmMicrophoneChangeAndResume();
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("Headset"));
    // The resume starts on the next turn of the event loop.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::capturing; }));
    EXPECT_TRUE(workday.inputRunning());
}

TEST(AppCoordinatorCapture, PartialUpdatesOnlyShowAndFinalOnesBecomeCheckpointedTurns)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();

    // A partial update is shown but not counted, and nothing is checkpointed for it.
    workday.service().send(partialUpdate(0, QStringLiteral("We should")));
    workday.settleStorage();
    EXPECT_EQ(coordinator.latestTranscript(), QStringLiteral("We should"));
    EXPECT_FALSE(coordinator.isLatestTranscriptFinal());
    EXPECT_EQ(coordinator.speechTurnCount(), 0);
    EXPECT_EQ(workday.checkpoint(), std::nullopt);

    // The clock moves 3 s before the final update, so the saved time must equal the advanced time
    // rather than the start time.
    workday.environment.clock.advance(std::chrono::seconds(3));
    workday.service().send(finalUpdate(0, QStringLiteral("We should ship on Friday.")));
    workday.settleStorage();
    EXPECT_TRUE(coordinator.isLatestTranscriptFinal());
    EXPECT_EQ(coordinator.speechTurnCount(), 1);
    const auto written = workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
    ASSERT_EQ(written->turns().size(), 1u);
    EXPECT_EQ(written->turns()[0].text, QStringLiteral("We should ship on Friday."));
    EXPECT_EQ(coordinator.lastTranscriptSavedAt(), workday.environment.clock.now());
    // The coordinator's current turns match what was checkpointed.
    EXPECT_EQ(coordinator.currentTranscriptTurns(), written->turns());
}

TEST(AppCoordinatorCapture, TheTenthTurnOfAStartedSessionIsCountedUntilTheNext)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    // Long sentences a minute apart stay separate turns.
    const auto sentence = [](int index) {
        return QStringLiteral(
            "Turn %1 explains in plenty of words why the quarterly release of our billing service "
            "must move to Friday after the security review has signed off every change and the whole team agrees.")
            .arg(index);
    };
    for (int index = 0; index < 10; ++index) {
        // Timestamps run from 0 to 540000 in steps of 60000.
        workday.service().send(finalUpdate(index * 60'000, sentence(index)));
    }
    workday.settleStorage();
    ASSERT_EQ(coordinator.speechTurnCount(), 10);
    workday.service().send(partialUpdate(600'000, QStringLiteral("And")));
    // By the partial after the tenth turn, `speech_turn_count_10` has been recorded twice.
    EXPECT_EQ(workday.environment.coordinatorEvents().count("speech_turn_count_10"), 2);
    workday.service().send(finalUpdate(600'000, sentence(10)));
    workday.service().send(partialUpdate(660'000, QStringLiteral("Then")));
    workday.settleStorage();
    // An eleventh final and a later partial add no further `speech_turn_count_10`.
    EXPECT_EQ(workday.environment.coordinatorEvents().count("speech_turn_count_10"), 2);

    // What the handler of a resume takes in is never counted.
    runTask(coordinator.pause());
    // Fifteen minutes pass while paused before the resume.
    workday.environment.clock.advance(std::chrono::minutes(15));
    runTask(coordinator.resume());
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    workday.service().send(partialUpdate(0, QStringLiteral("Again")));
    for (int index = 11; index < 20; ++index) {
        // The nine finals after the resume start their timestamps again at 0.
        workday.service().send(finalUpdate((index - 11) * 60'000, sentence(index)));
    }
    workday.settleStorage();
    ASSERT_EQ(coordinator.speechTurnCount(), 20);
    // The count reaches 20, but no `speech_turn_count_20` is recorded.
    EXPECT_EQ(workday.environment.coordinatorEvents().count("speech_turn_count_20"), 0);
}

TEST(AppCoordinatorCapture, PauseTakesInTheLastResultsAndCheckpointsThem)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    // Holding the service's finish keeps the pause waiting in `finishing`, with the input already
    // off.
    workday.service().holdFinish();

    QCoro::Task<> pausing = coordinator.pause();
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::finishing);
    EXPECT_TRUE(coordinator.isFinalizingCapture());
    EXPECT_FALSE(workday.inputRunning());
    // A final result arrives while the pause still waits.
    workday.service().send(finalUpdate(0, QStringLiteral("The last sentence arrives late.")));
    workday.settleStorage();
    // Taken in and counted, but not checkpointed outside capture.
    EXPECT_EQ(coordinator.speechTurnCount(), 1);
    EXPECT_EQ(workday.checkpoint(), std::nullopt);
    workday.service().releaseFinish();
    runTask(std::move(pausing));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_FALSE(coordinator.isFinalizingCapture());
    const auto written = workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->turns().size(), 1u);
    // `mid(4)` skips the four events of launch and start.
    EXPECT_EQ(workday.environment.coordinatorEvents().mid(4),
        (QStringList { "local_transcript_checkpoint_turns_1", "capture_paused" }));
}

TEST(AppCoordinatorCapture, ConsentRevokedWhilePauseWaitsLeavesTheWorkdayInSetup)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    // Consent is revoked while the pause waits on the held finish.
    workday.service().holdFinish();
    QCoro::Task<> pausing = coordinator.pause();

    runTask(coordinator.revokeWorkplaceConsent());
    workday.service().releaseFinish();
    runTask(std::move(pausing));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(coordinator.isFinalizingCapture());
    const QStringList events = workday.environment.coordinatorEvents();
    EXPECT_FALSE(events.contains("capture_paused"));
    // Only the revocation's own checkpoint.
    EXPECT_EQ(events.filter("local_transcript_checkpoint_turns_").size(), 1);
}

// A quit while capture's last results come in must not lose the turns
// already taken in: they are checkpointed as they stand.
TEST(AppCoordinatorCapture, AQuitWhileTheLastResultsComeInCheckpointsTheTurnsTakenIn)
{
    // Both a finish and a pause are checked, each with its finish held and a late final result
    // sent.
    for (const bool finishing : { false, true }) {
        SCOPED_TRACE(finishing ? "finish" : "pause");
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.capturing();
        workday.service().holdFinish();
        QCoro::Task<> ending = finishing ? coordinator.finish() : coordinator.pause();
        workday.service().send(finalUpdate(0, QStringLiteral("The last sentence arrives late.")));

        // The lifecycle checkpoint runs while the ending still waits.
        runTask(coordinator.persistForLifecycleChange());

        const auto written = workday.checkpoint();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
        ASSERT_EQ(written->turns().size(), 1u);
        EXPECT_EQ(written->turns()[0].text, QStringLiteral("The last sentence arrives late."));
        // After that checkpoint no turn is left unsaved.
        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 0);
        workday.service().releaseFinish();
        runTask(std::move(ending));
        // Once released, a finish ends in turn selection and a pause ends paused.
        EXPECT_EQ(coordinator.workdayState(), finishing ? WorkdayState::selectingTurns : WorkdayState::paused);
        // Storage is settled before this workday goes out of scope.
        workday.settleStorage();
    }
}

TEST(AppCoordinatorCapture, AMicrophoneChangeWhilePauseWaitsAsksNothing)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    workday.service().holdFinish();
    QCoro::Task<> pausing = coordinator.pause();

    // Capture is already off: the next resume takes the new default input.
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    workday.service().releaseFinish();
    runTask(std::move(pausing));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), std::nullopt);
    // The last event is the pause itself; no microphone event follows it.
    EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("capture_paused"));
}

TEST(AppCoordinatorCapture, ConsentRevokedWhileFinishWaitsOffersNoSelection)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    workday.service().send(finalUpdate(0, QStringLiteral("We should ship on Friday.")));
    // The final result is sent before the finish is held, so a turn exists when consent is
    // revoked.
    workday.service().holdFinish();
    QCoro::Task<> finishing = coordinator.finish();

    runTask(coordinator.revokeWorkplaceConsent());
    workday.service().releaseFinish();
    runTask(std::move(finishing));
    workday.settleStorage();

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
    EXPECT_FALSE(coordinator.isFinalizingCapture());
    // No turns are offered for selection after the revocation.
    EXPECT_TRUE(coordinator.turnsForReview().empty());
    // The revocation's checkpoint is the last word: the session stays
    // recoverable as captured.
    const auto written = workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
    // The events are joined and searched as one string because the selection event carries a count
    // suffix.
    EXPECT_FALSE(workday.environment.coordinatorEvents().join(',').contains("review_turn_selection_started"));
}

TEST(AppCoordinatorCapture, FinishOffersEveryTurnForSelection)
{
    for (const bool fromPause : { false, true }) {
        SCOPED_TRACE(fromPause);
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.capturing();
        workday.service().send(finalUpdate(0, QStringLiteral("We should ship on Friday.")));
        if (fromPause) {
            runTask(coordinator.pause());
        }
        // One turn is excluded before the finish; the finish must clear that exclusion.
        Access::setExcludedTurnIDs(coordinator, { coordinator.currentTranscriptTurns().at(0).id });
        const int revision = coordinator.reviewTurnListRevision();

        runTask(coordinator.finish());

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
        EXPECT_FALSE(coordinator.isFinalizingCapture());
        ASSERT_EQ(coordinator.turnsForReview().size(), 1u);
        EXPECT_EQ(coordinator.selectedTurnsForReview(), coordinator.turnsForReview());
        // The finish raises the list revision by exactly one.
        EXPECT_EQ(coordinator.reviewTurnListRevision(), revision + 1);
        // The exact progress text shown while the last transcription is awaited.
        EXPECT_EQ(coordinator.reviewProgressText(), QStringLiteral("正在等待最后一段英文转写完成…"));
        const auto written = workday.checkpoint();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->stage(), PersistedSessionStage::selectingTurns);
        EXPECT_EQ(written->turns(), coordinator.turnsForReview());
        // The suffix of the selection event is the number of turns offered.
        EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("review_turn_selection_started_1"));
    }
    {
        CaptureWorkday workday;
        AppCoordinator& coordinator = workday.capturing();
        // A finish with no turns still opens the selection, empty.
        runTask(coordinator.finish());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
        EXPECT_TRUE(coordinator.turnsForReview().empty());
        EXPECT_EQ(workday.environment.coordinatorEvents().last(), QStringLiteral("review_turn_selection_started_0"));
    }
}

TEST(AppCoordinatorCapture, ResumeIsRefusedWhileAFreshStartDeletesTheSession)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    runTask(coordinator.pause());
    const std::size_t servicesBefore = workday.services.size();

    // `StorageHold` keeps storage waiting, so the fresh start is still in progress when the resume
    // comes.
    StorageHold hold;
    QCoro::Task<> freshStart = coordinator.startFreshSession();
    runTask(coordinator.resume());
    // Speech captured now would belong to no session and be dropped by the
    // reset: the microphone stays off.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_FALSE(workday.inputRunning());
    // The refused resume made no new service.
    EXPECT_EQ(workday.services.size(), servicesBefore);
    hold.release();
    runTask(std::move(freshStart));

    // Once storage is released, the fresh start ends in `ready`.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_FALSE(workday.environment.coordinatorEvents().contains("capture_resumed"));
}

TEST(AppCoordinatorCapture, AReplacedServiceIsLetGoOnlyOnceItsStoppedRunIsOffTheEngine)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    // Its run's ending job, started by the stop, keeps the engine busy.
    workday.service().holdFinish();
    // A weak pointer watches the replaced service without keeping it alive.
    const std::weak_ptr<ControlledTranscriptionService> replaced = workday.services.back();
    workday.changeDefaultDevice(Platform::qt::AudioInputNode::Device { "usb-2", QStringLiteral("Headset") });
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::paused);
    // The harness gives up its own reference, so only the coordinator's handling can keep the
    // service alive.
    workday.services.pop_back();

    runTask(coordinator.resume());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    // Destroyed now, it would wait for its run on the GUI thread.
    EXPECT_FALSE(replaced.expired());
    if (const auto service = replaced.lock()) {
        service->releaseFinish();
    }
    // Once its finish is released and events are processed, the service is destroyed.
    EXPECT_TRUE(processEventsUntil([&] { return replaced.expired(); }));
}

TEST(AppCoordinatorCapture, EachStartAndResumeOfTheSystemEngineGetsANewService)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.capturing();
    runTask(coordinator.pause());
    runTask(coordinator.resume());

    // The first service of start-up, then one per start and resume; each
    // replaced one was stopped first.
    ASSERT_EQ(workday.services.size(), 3u);
    // The first two services were each stopped once.
    EXPECT_EQ(workday.services[0]->stops, 1);
    EXPECT_EQ(workday.services[1]->stops, 1);
    // The third service is the running one, started once.
    EXPECT_EQ(workday.services[2]->starts, 1);

    runTask(coordinator.pause());
    // The engine is switched while paused.
    CoordinatorState::setTranscriptionEngine(coordinator, TranscriptionEngine::murmuro);
    // The engine's service has no models here: its start fails, but it is
    // the one tried, and no further system service is made.
    runTask(coordinator.resume());
    // Still three services: the murmuro resume made no further system service.
    EXPECT_EQ(workday.services.size(), 3u);
    // The third service was stopped once, by the pause.
    EXPECT_EQ(workday.services[2]->stops, 1);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_TRUE(workday.environment.coordinatorEvents().contains("transcription_engine_murmuro"));
    EXPECT_TRUE(workday.environment.coordinatorEvents().contains("capture_resume_failed"));
}

} // namespace AppCoordinatorCaptureTests
