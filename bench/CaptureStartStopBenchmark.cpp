// Capture start and stop as the GUI thread sees them: AudioCaptureService's
// start() and stop() are called on the GUI thread and wait there until the
// capture thread has opened or closed the sound server's record stream (Qt
// Multimedia over PulseAudio) and installed or removed the tap. The wait is
// measured against a real PulseAudio daemon of the benchmark's own: the
// program runs itself again in a child process with the daemon in its
// environment, whose default source is a pipe source fed with a tone, as a
// plugged-in microphone.
// - BM_CaptureStartWait: the manual time is one start()'s wait.
// - BM_CaptureStopWait: the manual time is one stop()'s wait.
// Target: each under 5 ms, else start and stop move off the GUI thread.
// Measured (8 cores, a loaded shared machine): start 0.7 ms mean, 1.3 ms at
// the longest of 40; stop 0.05 ms mean, 0.17 ms at the longest. Both stay on
// the GUI thread. The started captures are checked to deliver the tone.
// Nothing is left out: the wait is the whole call, the conversion set-up
// included. The service itself is made once, before timing, as the
// application makes it at start-up.

#include "Corvale/capture/AudioCaptureService.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/qt/testing/PipeSourceFeed.h"
#include "Platform/qt/testing/PulseAudioServer.h"
#include "Platform/qt/testing/TestProgramExit.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Platform::qt::PulseAudioServer;

const Platform::audio::AudioFormat analysisFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);

// The daemon's microphone, plugged in as the default source.
struct Microphone {
    std::unique_ptr<PulseAudioServer> server;
    std::unique_ptr<Platform::qt::PipeSourceFeed> feed;
    std::string whyNot;

    Microphone()
    {
        server = PulseAudioServer::attached(whyNot);
        if (!server) {
            return;
        }
        if (!server->loadPipeSource("usb-mic", "USB Microphone") || !server->setDefaultSource("usb-mic")) {
            whyNot = "no pipe source";
            server.reset();
            return;
        }
        feed = std::make_unique<Platform::qt::PipeSourceFeed>(
            server->pipeOf("usb-mic"), PulseAudioServer::tone(440, 1.0), PulseAudioServer::sampleRate);
    }
};

Microphone& microphone()
{
    static Microphone shared;
    return shared;
}

double secondsOf(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void startCapture(Corvale::AudioCaptureService& capture, std::atomic<int>& buffers)
{
    capture.start(
        analysisFormat, [&buffers](const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime) { ++buffers; },
        [](std::optional<Corvale::AudioInputDevice>) {});
}

// Whether a started capture delivers the microphone's audio: a wait that
// opened nothing would measure nothing.
bool deliversAudio(Corvale::AudioCaptureService& capture)
{
    std::atomic<int> buffers = 0;
    startCapture(capture, buffers);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (buffers == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    capture.stop();
    return buffers > 0;
}

// One capture service for the benchmark, as the application keeps one; its
// first start is measured like every other. The longest wait is reported
// beside the mean: a stall is felt once.
template <bool MeasuresStart> void captureWait(benchmark::State& state)
{
    if (!microphone().server) {
        state.SkipWithError(microphone().whyNot.c_str());
        return;
    }
    Corvale::AudioCaptureService capture;
    std::atomic<int> buffers = 0;
    double longest = 0;
    for (auto _ : state) {
        const Clock::time_point beforeStart = Clock::now();
        startCapture(capture, buffers);
        const Clock::time_point started = Clock::now();
        capture.stop();
        const Clock::time_point stopped = Clock::now();
        const double wait = secondsOf(MeasuresStart ? started - beforeStart : stopped - started);
        longest = std::max(longest, wait);
        state.SetIterationTime(wait);
    }
    state.counters["longest_ms"] = longest * 1000;
    if (!deliversAudio(capture)) {
        state.SkipWithError("the capture delivered no audio");
    }
}

void BM_CaptureStartWait(benchmark::State& state)
{
    captureWait<true>(state);
}

void BM_CaptureStopWait(benchmark::State& state)
{
    captureWait<false>(state);
}

BENCHMARK(BM_CaptureStartWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);
BENCHMARK(BM_CaptureStopWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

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

int main(int argc, char** argv)
{
    std::string whyNot;
    if (!listsOnly(argc, argv) && !PulseAudioServer::attached(whyNot)) {
        // Here: the daemon and the child that measures against it.
        std::string output;
        const std::optional<bool> succeeded = PulseAudioServer::runProgramInChild(
            std::vector<std::string>(argv + 1, argv + argc), output, PulseAudioServer::ChildBound::none);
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
