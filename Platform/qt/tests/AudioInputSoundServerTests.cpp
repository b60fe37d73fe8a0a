#include "Platform/qt/AudioInput.h"
#include "Platform/qt/AudioInputSystemSource.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/qt/testing/SoundServerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::qt {
namespace {

using namespace std::chrono_literals;
using Device = AudioInputNode::Device;

// Half of the tones' amplitude: far above silence and resampling noise.
constexpr int loud = 8'000;

const Device usbMicrophone { "usb-mic", "USB Microphone" };
const Device headset { "headset", "Headset Microphone" };

// The loudest sample of a 16-bit buffer.
int peakOf(const audio::PCMBuffer& buffer)
{
    const std::int16_t* samples = buffer.int16ChannelData()[0];
    int peak = 0;
    for (std::uint32_t n = 0; n < buffer.frameLength() * buffer.format().channelCount(); ++n) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[n])));
    }
    return peak;
}

// The default input of a real PulseAudio daemon, whose microphones are pipe
// sources the test speaks into and unplugs, and whose speakers' monitor is
// what the server falls back to when no microphone is left.
class AudioInputOnSoundServer : public SoundServerTest {
protected:
    void SetUp() override
    {
        SoundServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        plugIn(usbMicrophone);
        ASSERT_TRUE(server->setDefaultSource(usbMicrophone.id.toStdString()));
    }

    void TearDown() override
    {
        input.reset();
        SoundServerTest::TearDown();
    }

    void plugIn(const Device& device) { SoundServerTest::plugIn(device.id.toStdString(), device.name.toStdString()); }
    void unplug(const Device& device) { SoundServerTest::unplug(device.id.toStdString()); }

    void makeInput(std::unique_ptr<AudioInputSource> source = nullptr)
    {
        input = std::make_unique<AudioInput>(std::move(source));
        input->addConfigurationChangeObserver([this] { ++changes; });
    }

    // An input whose tap keeps each buffer's peak.
    void makeTappedInput()
    {
        makeInput();
        const auto format = input->inputFormat();
        ASSERT_TRUE(format) << "no input format";
        input->installTap(
            1024, *format, [this](const audio::PCMBuffer& buffer, AudioInputTime) { peaks.push_back(peakOf(buffer)); });
    }

    // Starts capture from the default input.
    void startCapture()
    {
        makeTappedInput();
        input->start();
    }

    // Whether capture hears the microphone's tone (before the wait for a
    // hang gives up).
    bool hearsTheMicrophone()
    {
        return processEventsUntil([&] { return heardSomethingLoud(); });
    }

    bool heardSomethingLoud() const
    {
        return std::ranges::any_of(peaks, [](int peak) { return peak > loud; });
    }

    std::unique_ptr<AudioInput> input;
    int changes = 0;
    std::vector<int> peaks;
};

// What the server does to its sources shows in the default input device,
// each time as a reported change, while nothing captures;
// a monitor is never a microphone.
TEST_F(AudioInputOnSoundServer, DISABLED_DefaultDeviceIsTheServersRealInput)
{
    makeInput();
    EXPECT_EQ(input->defaultInputDevice(), usbMicrophone);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<Device> expected;
    };
    const Step steps[] = {
        { "a headset is plugged in and made the default",
            [&] {
                plugIn(headset);
                ASSERT_TRUE(server->setDefaultSource(headset.id.toStdString()));
            },
            headset },
        { "the speakers' monitor is made the default",
            [&] { ASSERT_TRUE(server->setDefaultSource(PulseAudioServer::sinkMonitorName)); }, std::nullopt },
        { "the USB microphone is made the default",
            [&] { ASSERT_TRUE(server->setDefaultSource(usbMicrophone.id.toStdString())); }, usbMicrophone },
        { "the USB microphone is unplugged", [&] { unplug(usbMicrophone); }, headset },
        { "the headset is unplugged, leaving only the monitor", [&] { unplug(headset); }, std::nullopt },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int changesBefore = changes;
        step.act();
        EXPECT_TRUE(processEventsUntil(
            [&] { return changes > changesBefore && input->defaultInputDevice() == step.expected; }));
        EXPECT_EQ(input->inputFormat().has_value(), step.expected.has_value());
    }
}

// The server moves a record stream that lost its source to its fallback,
// here the monitor of the speakers, and a user may move it there. Either
// way capture stops delivering at once: sound the computer played afterwards
// never reaches the tap. The same input captures again once restarted on a
// microphone, as a resumed workday does.
TEST_F(AudioInputOnSoundServer, DISABLED_CaptureMovedOffItsMicrophoneDeliversNothingMore)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        std::optional<Device> defaultAfter;
    };
    const Case cases[] = {
        { "the microphone is unplugged", [&] { unplug(usbMicrophone); }, std::nullopt },
        { "the stream is moved to the speakers' monitor",
            [&] { ASSERT_TRUE(server->moveRecordStreamsTo(PulseAudioServer::sinkMonitorName)); }, usbMicrophone },
    };
    makeTappedInput();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!modules.contains(usbMicrophone.id.toStdString())) {
            plugIn(usbMicrophone);
            ASSERT_TRUE(server->setDefaultSource(usbMicrophone.id.toStdString()));
        }
        peaks.clear();
        input->start();
        ASSERT_TRUE(hearsTheMicrophone());
        EXPECT_FALSE(input->captureLeftItsDevice());
        EXPECT_EQ(server->recordingSources(), std::vector<std::string> { usbMicrophone.id.toStdString() });

        const int changesBefore = changes;
        c.act();
        EXPECT_TRUE(processEventsUntil([&] { return changes > changesBefore && input->captureLeftItsDevice(); }));
        EXPECT_EQ(input->defaultInputDevice(), c.defaultAfter);
        EXPECT_EQ(server->recordingSources(), std::vector<std::string> { PulseAudioServer::sinkMonitorName })
            << "the server kept the stream on its fallback";

        const std::size_t delivered = peaks.size();
        ASSERT_TRUE(server->play(PulseAudioServer::tone(1000, 0.5)));
        processEventsUntil([] { return false; }, 300ms);
        EXPECT_EQ(peaks.size(), delivered) << "capture went on from the monitor";
        input->stop();
    }
}

// A new default microphone while capturing is a change.
TEST_F(AudioInputOnSoundServer, DISABLED_NewDefaultWhileCapturingIsReported)
{
    startCapture();
    ASSERT_TRUE(hearsTheMicrophone());
    plugIn(headset);
    ASSERT_TRUE(server->setDefaultSource(headset.id.toStdString()));
    EXPECT_TRUE(processEventsUntil([&] { return changes > 0 && input->defaultInputDevice() == headset; }));
    // Whether the server moves the stream along to the new default is its
    // choice (PulseAudio does); capture that no longer hears the microphone
    // it started on never goes on.
    const bool moved = server->recordingSources() != std::vector<std::string> { usbMicrophone.id.toStdString() };
    EXPECT_EQ(input->captureLeftItsDevice(), moved);
}

// Without a server to watch, Qt's default input is asked once a second,
// which still notices a microphone that went away.
TEST_F(AudioInputOnSoundServer, DISABLED_WithoutAServerWatchQtIsPolled)
{
    auto source = std::make_unique<AudioInputSystemSource>("unix:/nonexistent/corvale-pulse");
    ASSERT_FALSE(source->watchesSoundServer());
    makeInput(std::move(source));
    EXPECT_EQ(input->defaultInputDevice(), usbMicrophone);
    unplug(usbMicrophone);
    EXPECT_TRUE(processEventsUntil([&] { return changes > 0 && !input->defaultInputDevice(); }));
}

// The sound server itself goes away mid-capture (it crashed, or the user
// restarted it): no microphone is left, and capture ends without a crash.
class AudioInputLosingItsSoundServer : public AudioInputOnSoundServer { };

TEST_F(AudioInputLosingItsSoundServer, DISABLED_NoMicrophoneIsLeft)
{
    startCapture();
    ASSERT_TRUE(hearsTheMicrophone());
    ASSERT_TRUE(server->pactl({ "exit" }));
    EXPECT_TRUE(processEventsUntil([&] { return changes > 0 && !input->defaultInputDevice(); }));
    input->stop();
    modules.clear();
}

// The server comes back with the microphone as its default: capture learns
// it from the watch's first reading after reconnecting, with nothing else
// changing on the server to prompt it.
class AudioInputRegainingItsSoundServer : public AudioInputOnSoundServer { };

TEST_F(AudioInputRegainingItsSoundServer, DISABLED_TheMicrophoneComesBackWithTheServer)
{
    makeInput();
    ASSERT_EQ(input->defaultInputDevice(), usbMicrophone);
    ASSERT_TRUE(server->pactl({ "exit" }));
    ASSERT_TRUE(processEventsUntil([&] { return !input->defaultInputDevice(); }));
    modules.clear();
    feeds.clear();
    const int changesWhileAway = changes;

    std::string whyNot;
    ASSERT_TRUE(server->restart(
        { server->pipeSourceStartupLine(usbMicrophone.id.toStdString(), usbMicrophone.name.toStdString()),
            "set-default-source " + usbMicrophone.id.toStdString() },
        whyNot))
        << whyNot;

    EXPECT_TRUE(
        processEventsUntil([&] { return changes > changesWhileAway && input->defaultInputDevice() == usbMicrophone; }));
}

// The scenarios above, each group in a child process served by a daemon of
// its own from its start.
TEST(AudioInputSoundServer, ScenariosPassAgainstARealDaemon)
{
    PulseAudioServer::runTestsInChild("AudioInputOnSoundServer.DISABLED_*");
    PulseAudioServer::runTestsInChild("AudioInputLosingItsSoundServer.DISABLED_*");
    PulseAudioServer::runTestsInChild("AudioInputRegainingItsSoundServer.DISABLED_*");
}

} // namespace
} // namespace Platform::qt
