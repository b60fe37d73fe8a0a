// Practice speech without Kokoro (as on every machine until its models are
// made), in two parts:
// - BM_SystemVoiceFirstAudio and BM_PracticeRequestFirstAudioWithoutKokoro:
//   the time from a speak request to the first audio buffer reaching a null
//   output: flite makes the whole utterance in memory on the speech
//   executor, the slow rate is stretched there, and the player starts.
//   Through Qt TextToSpeech's streaming flite voice the same request took
//   0.27-0.40 s to its first sound. Left out: the sound server's buffer.
// - BM_PracticeSpeechHeard: what a person hears after pressing a speaker
//   button (or 试听), against a real PulseAudio daemon of the benchmark's
//   own, whose speakers' monitor parec records (SpeakerTimeline). Per
//   request: from the press to the first sample above silence leaving the
//   sink ("first_sound"), and from the last such sample to the moment the
//   practice state says nothing plays any more ("end_lag"; negative when
//   the state ended before the sound). Nothing is left out: the press goes
//   through the practice-speech controller, the service (which asks Kokoro
//   only until it has found its model missing, at start-up) and the system
//   voice to the device.
//   Run under load with two busy loops on the benchmark's own cores, e.g.
//   `taskset -c 4,5 bench/system_voice_benchmark`.
//
// The program runs itself again in a child process with the daemon in its
// environment, so every benchmark here has the daemon's speakers as the
// default output.

// Qt first: the controller's property declarations emit through its macros.
#include <QCoreApplication>

#include "BusyLoops.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Platform/qt/FliteSystemSpeech.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/qt/SystemAudioOutput.h"
#include "Platform/qt/WaitFor.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/qt/testing/PulseAudioServer.h"
#include "Platform/qt/testing/SpeakerTimeline.h"
#include "Platform/qt/testing/TestProgramExit.h"
#include "Platform/testing/ScratchHomes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString sentence = QStringLiteral("Could you walk me through the timeline?");

std::unique_ptr<Platform::qt::AudioOutput> nullOutput()
{
    return std::make_unique<Platform::qt::NullAudioOutput>(Platform::qt::NullAudioOutput::Ending::onRequest);
}

// The voice alone, at the practice rates' values (0.48 normal, 0.34 slow).
void BM_SystemVoiceFirstAudio(benchmark::State& state)
{
    const float rate = state.range(0) == 0 ? 0.48f : 0.34f;
    Platform::qt::Executor speech(QStringLiteral("bench-speech"), 1);
    Platform::qt::FliteSystemSpeech voice(speech, nullOutput);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Platform::qt::waitFor(voice.speak(sentence, std::nullopt, rate), 10s));
        state.PauseTiming();
        voice.stopSpeaking();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(rate == 0.48f ? "normal rate" : "slow rate") + "; Qt TextToSpeech: 0.27-0.40 s");
}

// The whole practice request: the service knows Kokoro's model is missing
// after the first request (or the look at start-up) and lets the system
// voice speak.
void BM_PracticeRequestFirstAudioWithoutKokoro(benchmark::State& state)
{
    Platform::qt::Executor engine(QStringLiteral("bench-engine"), 1);
    Platform::qt::Executor speech(QStringLiteral("bench-speech"), 1);
    Platform::qt::FliteSystemSpeech voice(speech, nullOutput);
    auto noModel
        = [](const std::string&, const Platform::CancellationToken&) -> Corvale::KokoroSpeechWorker::Synthesizer {
        throw std::runtime_error("Model kokoro_21_15s.mlmodelc not found");
    };
    Corvale::SpeechPlaybackService service(
        std::make_shared<Corvale::KokoroSpeechWorker>(engine, noModel, [] { return false; }),
        [](const QByteArray& wav) { return std::make_unique<Platform::qt::AudioPlayer>(wav, nullOutput()); }, voice);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Platform::qt::waitFor(
            service.speak(sentence, QStringLiteral("af_heart"), Corvale::PracticeSpeechRate::normal), 10s));
        state.PauseTiming();
        service.stop();
        state.ResumeTiming();
    }
    state.SetLabel("Qt TextToSpeech: 0.27-0.40 s");
}

// Practice speech as the application builds it, on the default output:
// Kokoro from the application's resources (none here), the system voice,
// both on one speech executor.
struct PracticeOnTheSpeakers {
    static std::unique_ptr<Platform::qt::AudioPlayer> systemPlayer(const QByteArray& wav)
    {
        return std::make_unique<Platform::qt::AudioPlayer>(wav, std::make_unique<Platform::qt::SystemAudioOutput>());
    }

    Platform::qt::Executor speech { QStringLiteral("bench-speech"), 1 };
    Platform::qt::FliteSystemSpeech voice { speech,
        [] { return std::make_unique<Platform::qt::SystemAudioOutput>(); } };
    Corvale::SpeechPlaybackService playback { std::make_shared<Corvale::KokoroSpeechWorker>(speech), systemPlayer,
        voice };
    Corvale::PracticeSpeechController controller { playback,
        Corvale::SpeechVoiceSettings(Platform::Defaults("bench-practice-speech")) };
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Spread {
    double mean = 0;
    double longest = 0;
};

Spread spreadOf(const std::vector<double>& values)
{
    if (values.empty()) {
        return {};
    }
    return { std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size()),
        *std::max_element(values.begin(), values.end()) };
}

// Arguments: 0 = 试听 (the sample sentence at the normal rate), 1 = a card's
// sentence tapped again (the slow rate); then 0 quiet, 1 with two busy loops
// on this process's cores.
void BM_PracticeSpeechHeard(benchmark::State& state)
{
    const bool slow = state.range(0) == 1;
    Platform::qt::SpeakerTimeline speakers;
    if (!speakers.isRecording()) {
        state.SkipWithError("parec cannot record the speakers");
        return;
    }
    if (!speakers.waitUntilHeard(Clock::now(), 10s)) {
        state.SkipWithError("the speakers' monitor records nothing");
        return;
    }
    PracticeOnTheSpeakers practice;
    Corvale::PracticeSpeechController& controller = practice.controller;
    std::optional<Clock::time_point> ended;
    QObject::connect(&controller, &Corvale::PracticeSpeechController::playingPracticeTextChanged, &controller, [&] {
        if (!controller.playingPracticeText()) {
            ended = Clock::now();
        }
    });
    auto press = [&] {
        if (slow) {
            controller.playPracticeExample(sentence);
        } else {
            controller.previewPracticeVoice();
        }
    };
    auto untilQuiet = [&] {
        return Platform::qt::processEventsUntil(
            [&] { return !controller.isPreparingPracticeVoice() && !controller.playingPracticeText(); }, 20s);
    };
    std::optional<BusyLoops> load;
    if (state.range(1) == 1) {
        load.emplace(2);
    }
    std::vector<double> firstSound;
    std::vector<double> endLag;
    for (auto _ : state) {
        if (slow) {
            // The first tap plays at the normal rate; the measured one is the
            // tap again.
            controller.playPracticeExample(sentence);
            untilQuiet();
        }
        ended.reset();
        const Clock::time_point pressed = Clock::now();
        press();
        if (!untilQuiet() || !ended) {
            state.SkipWithError("the practice state never ended");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*ended - pressed).count());
        speakers.waitUntilHeard(*ended + 500ms, 5s);
        const auto sound = speakers.soundBetween(pressed, *ended + 500ms);
        if (!sound) {
            state.SkipWithError("nothing was heard");
            return;
        }
        firstSound.push_back(millisecondsBetween(pressed, sound->first));
        endLag.push_back(millisecondsBetween(sound->last, *ended));
        if (slow) {
            // The next first tap must start at the normal rate again.
            controller.playPracticeExample(QStringLiteral("Thanks for that."));
            untilQuiet();
        }
    }
    const Spread first = spreadOf(firstSound);
    const Spread lag = spreadOf(endLag);
    state.counters["first_sound_ms"] = first.mean;
    state.counters["first_sound_max_ms"] = first.longest;
    state.counters["end_lag_ms"] = lag.mean;
    state.counters["end_lag_max_ms"] = lag.longest;
    state.SetLabel(std::string(slow ? "card tap, slow rate" : "试听, normal rate")
        + (state.range(1) == 1 ? ", two busy loops" : ", quiet"));
}

bool listsOnly(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        if (std::string(argv[index]).starts_with("--benchmark_list_tests")) {
            return true;
        }
    }
    return false;
}

} // namespace

BENCHMARK(BM_SystemVoiceFirstAudio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PracticeRequestFirstAudioWithoutKokoro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PracticeSpeechHeard)
    ->ArgsProduct({ { 0, 1 }, { 0, 1 } })
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const Platform::testing::ScratchHomes homes;
    std::string whyNot;
    if (!listsOnly(argc, argv) && !Platform::qt::PulseAudioServer::attached(whyNot)) {
        // Here: the daemon and the child that measures against it.
        std::string output;
        const std::optional<bool> succeeded = Platform::qt::PulseAudioServer::runProgramInChild(
            std::vector<std::string>(argv + 1, argv + argc), output);
        std::fputs(output.c_str(), stdout);
        return succeeded.value_or(false) ? 0 : 1;
    }
    {
        QCoreApplication application(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    // Before Qt Multimedia's exit-time teardown, which can abort in libpulse.
    Platform::qt::TestProgramExit::end(0);
}
