#include "Platform/qt/SystemAudioOutput.h"

#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/qt/testing/PulseAudioServer.h"
#include "Platform/qt/testing/SpeakerTimeline.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

// The default output of a real PulseAudio daemon, whose speakers' monitor
// the test records: the end of a sound is reported once the sound has left
// the sink, and not long after.
namespace Platform::qt {
namespace {

using namespace std::chrono_literals;
using Clock = SpeakerTimeline::Clock;

// `seconds` of a 440 Hz sine at half of full scale, at 24 kHz (the engine's
// rate, which the device takes as it is).
std::vector<float> toneAt24kHz(double seconds)
{
    constexpr double rate = 24'000;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / rate));
    }
    return samples;
}

// The longest the GUI thread went without running its event loop while it
// lives: a late report that only waited for the thread is no fault of the
// output's.
class EventLoopStalls {
public:
    EventLoopStalls()
    {
        since_.start();
        QObject::connect(&tick_, &QTimer::timeout, &tick_,
            [this] { longest_ = std::max(longest_, std::chrono::milliseconds(since_.restart())); });
        tick_.start(5ms);
    }

    std::chrono::milliseconds longest() const { return longest_; }

private:
    QTimer tick_;
    QElapsedTimer since_;
    std::chrono::milliseconds longest_ { 0 };
};

// A sound to play, and where the event loop stalls on the way, as on a
// loaded machine, for longer than the sink's buffer lasts: the sink runs dry
// and plays on once fed again.
struct Playing {
    const char* what;
    double seconds;
    std::optional<std::chrono::milliseconds> stallAfter; // after the start
};

constexpr auto stallLength = 400ms;

const Playing playings[] = {
    { "a short sound", 0.6, std::nullopt },
    { "a longer one", 1.5, std::nullopt },
    { "one whose sink runs dry on the way", 1.5, 1000ms },
};

TEST(SystemAudioOutputOnSoundServer, DISABLED_TheEndIsReportedAfterTheLastSampleLeftTheSinkAndSoonAfter)
{
    std::string whyNot;
    const auto server = PulseAudioServer::attached(whyNot);
    if (!server) {
        GTEST_SKIP() << whyNot;
    }
    SpeakerTimeline speakers;
    ASSERT_TRUE(speakers.isRecording()) << "parec cannot record the speakers";
    ASSERT_TRUE(speakers.waitUntilHeard(Clock::now())) << "the speakers' monitor records nothing";
    SystemAudioOutput output;
    std::optional<Clock::time_point> ended;
    bool playedOut = false;
    QObject::connect(&output, &AudioOutput::finished, &output, [&](bool successfully) {
        ended = Clock::now();
        playedOut = successfully;
    });
    for (const Playing& playing : playings) {
        SCOPED_TRACE(playing.what);
        ended.reset();
        const Clock::time_point started = Clock::now();
        const auto stalls = std::make_unique<EventLoopStalls>();
        output.start(toneAt24kHz(playing.seconds), 24'000);
        if (playing.stallAfter) {
            QTimer::singleShot(*playing.stallAfter, &output, [] { std::this_thread::sleep_for(stallLength); });
        }
        ASSERT_TRUE(processEventsUntil([&] { return ended.has_value(); })) << "no end was reported";
        const std::chrono::milliseconds longestStall = stalls->longest();
        EXPECT_TRUE(playedOut);
        ASSERT_TRUE(speakers.waitUntilHeard(*ended + 300ms)) << "the speakers' monitor stopped recording";
        const auto sound = speakers.soundBetween(started, *ended + 300ms);
        ASSERT_TRUE(sound) << "nothing was heard";
        // Gaps where the sink ran dry lengthen the time from the first sample
        // to the last, but not the sound.
        EXPECT_NEAR(std::chrono::duration<double>(sound->heard).count(), playing.seconds, 0.05)
            << "heard between the first sample and the last, "
            << std::chrono::duration<double>(sound->last - sound->first).count() << " s apart";
        // The monitor hears a sample up to a fragment (10 ms) after it left.
        EXPECT_LE(sound->last, *ended + 20ms) << "reported before the sound had left";
        // Reporting the end when the sink turned idle, behind a quarter
        // second of silence, came 0.17-0.19 s after the last sample.
        EXPECT_LE(*ended, sound->last + 100ms + longestStall) << "reported late";
    }
}

TEST(SystemAudioOutputSoundServer, ScenariosPassAgainstARealDaemon)
{
    PulseAudioServer::runTestsInChild("SystemAudioOutputOnSoundServer.DISABLED_*");
}

} // namespace
} // namespace Platform::qt
