#include "CaptureHarness.h"
#include "Platform/qt/AudioInput.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/qt/testing/SoundServerTest.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using Platform::qt::PulseAudioServer;

namespace MicrophoneChangeTests {

using namespace std::chrono_literals;

// A workday capturing through the system's real default input, served by a
// PulseAudio daemon whose microphones are pipe sources the test speaks into,
// plugs in and unplugs; its transcription service is the test's.
class MicrophoneChangeOnSoundServer : public Platform::qt::SoundServerTest {
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        plugIn("usb-mic", "USB Microphone");
        ASSERT_TRUE(server->setDefaultSource("usb-mic"));
        workday.makeInput = [] { return std::make_unique<Platform::qt::AudioInput>(); };
    }

    // Capture runs and its audio reaches the transcription service.
    AppCoordinator& capturingFromTheMicrophone()
    {
        AppCoordinator& coordinator = workday.capturing();
        EXPECT_TRUE(processEventsUntil([&] { return workday.service().consumed > 0; }))
            << "no audio reached the transcription service";
        return coordinator;
    }

    // Whether the workday paused and asked about a new microphone. The
    // sound server tells of the change when it gets to it, later the busier
    // the machine; no time is promised.
    bool pausesAndAsks(AppCoordinator& coordinator)
    {
        return processEventsUntil([&] {
            return coordinator.workdayState() == WorkdayState::paused
                && coordinator.pendingMicrophoneChangeName().has_value();
        });
    }

    CaptureWorkday workday;
};

// The microphone goes and only the speakers' monitor is left, to which the
// server moves the capture: the workday pauses, says no microphone is left,
// and what the computer plays afterwards never reaches the transcript.
TEST_F(MicrophoneChangeOnSoundServer, DISABLED_AnUnpluggedMicrophonePausesTheWorkday)
{
    AppCoordinator& coordinator = workday.launch();
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("USB Microphone"));
    capturingFromTheMicrophone();

    unplug("usb-mic");
    EXPECT_TRUE(pausesAndAsks(coordinator));
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), QStringLiteral("未找到可用麦克风"));
    EXPECT_TRUE(workday.environment.coordinatorEvents().contains("microphone_change_unavailable"));

    const int consumed = workday.service().consumed;
    ASSERT_TRUE(server->play(PulseAudioServer::tone(1000, 0.5)));
    Platform::qt::processEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(workday.service().consumed, consumed) << "the speakers' sound reached the transcription service";
    EXPECT_TRUE(server->recordingSources().empty()) << "capture is still open";

    // The monitor is no microphone: resuming fails and says why.
    coordinator.keepMicrophoneChangePaused();
    runTask(coordinator.resume());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.captureErrorMessage(), QStringLiteral("没有可用的麦克风输入。"));
}

// A new default microphone while capturing asks first; once confirmed,
// capture goes on from it and the page names it.
TEST_F(MicrophoneChangeOnSoundServer, DISABLED_ANewDefaultMicrophoneIsConfirmedBeforeCaptureGoesOn)
{
    AppCoordinator& coordinator = workday.launch();
    capturingFromTheMicrophone();

    plugIn("headset", "Headset Microphone");
    ASSERT_TRUE(server->setDefaultSource("headset"));
    EXPECT_TRUE(pausesAndAsks(coordinator));
    EXPECT_EQ(coordinator.pendingMicrophoneChangeName(), QStringLiteral("Headset Microphone"));
    EXPECT_TRUE(workday.environment.coordinatorEvents().contains("microphone_change_detected"));
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("USB Microphone"));

    coordinator.confirmMicrophoneChangeAndResume();
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::capturing; }));
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("Headset Microphone"));
    EXPECT_EQ(server->recordingSources(), std::vector<std::string> { "headset" });
    EXPECT_TRUE(processEventsUntil([&] { return workday.service().consumed > 0; }));
}

// The last microphone goes, then another is plugged in while the question
// is still open: the question names the new one and can be confirmed, and
// capture goes on from it. Keeping the workday paused and resuming is no
// longer the only way on.
TEST_F(MicrophoneChangeOnSoundServer, DISABLED_AMicrophonePluggedInWhileTheQuestionIsOpenCanBeConfirmed)
{
    AppCoordinator& coordinator = workday.launch();
    capturingFromTheMicrophone();
    unplug("usb-mic");
    ASSERT_TRUE(pausesAndAsks(coordinator));
    ASSERT_EQ(coordinator.pendingMicrophoneChangeName(), QStringLiteral("未找到可用麦克风"));

    plugIn("headset", "Headset Microphone");
    ASSERT_TRUE(server->setDefaultSource("headset"));
    EXPECT_TRUE(processEventsUntil(
        [&] { return coordinator.pendingMicrophoneChangeName() == QStringLiteral("Headset Microphone"); }));

    coordinator.confirmMicrophoneChangeAndResume();
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.workdayState() == WorkdayState::capturing; }));
    EXPECT_EQ(coordinator.selectedMicrophone(), QStringLiteral("Headset Microphone"));
    EXPECT_EQ(server->recordingSources(), std::vector<std::string> { "headset" });
}

// The scenarios above, in a child process served by a daemon of its own
// from its start.
TEST(MicrophoneChangeSoundServer, ScenariosPassAgainstARealDaemon)
{
    PulseAudioServer::runTestsInChild("MicrophoneChangeOnSoundServer.DISABLED_*");
}

} // namespace MicrophoneChangeTests
