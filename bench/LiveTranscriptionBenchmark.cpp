// The capture thread's share of the live transcription: consume() of one
// 2,048-frame buffer (128 ms at 16 kHz) while nearly 25 s are buffered
// without a silence, so the whole 5 s look-back is searched, and the buffer
// that then forces a cut of all 25 s. The recogniser answers at once, so the
// chunks it is sent do not pile up. Target: under 1 ms per buffer, far
// inside the 128 ms the buffer lasts.

#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Platform/qt/WaitFor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using Corvale::MurmuroTranscriptionService;
using Corvale::ParakeetWorker;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::PCMBuffer;

constexpr std::uint32_t bufferFrames = 2'048;
constexpr std::uint32_t forcedCut = 400'000;

// start() runs on an event loop.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "live_transcription_benchmark";
    static char* argv[] = { name, nullptr };
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Speech-like level without a silent window: alternating ±1,000.
PCMBuffer loudBuffer(std::uint32_t frames)
{
    PCMBuffer buffer(AudioFormat(CommonFormat::pcmFormatInt16, 16000, 1, true), frames);
    std::int16_t* samples = buffer.int16ChannelData()[0];
    for (std::uint32_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? 1'000 : -1'000);
    }
    buffer.setFrameLength(frames);
    return buffer;
}

// A service with a run open over a recogniser that hears nothing.
class RunningService {
public:
    RunningService()
    {
        application();
        auto ready = service.start([](const Corvale::TranscriptUpdate&) {});
        Platform::qt::waitFor(std::move(ready), std::chrono::seconds(10));
    }
    ~RunningService() { service.stop(); }

    Platform::qt::Executor engine { QStringLiteral("benchmark-engine"), 1 };
    MurmuroTranscriptionService service { engine,
        std::make_shared<ParakeetWorker>(engine, [] {
            return ParakeetWorker::Transcriber(
                [](const std::vector<float>&, const Platform::CancellationToken&) { return std::string(); });
        }) };
};

// The measured buffer brings 399,999 samples: every window is searched and
// nothing is cut. Between iterations one more sample forces the cut that
// empties the buffer, and the prefill brings it back.
void BM_ConsumeSearchingWith25SecondsBuffered(benchmark::State& state)
{
    RunningService running;
    const PCMBuffer prefill = loudBuffer(forcedCut - bufferFrames - 1);
    const PCMBuffer measured = loudBuffer(bufferFrames);
    const PCMBuffer forcing = loudBuffer(1);
    for (auto _ : state) {
        state.PauseTiming();
        running.service.consume(prefill, {});
        state.ResumeTiming();
        running.service.consume(measured, {});
        state.PauseTiming();
        running.service.consume(forcing, {});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConsumeSearchingWith25SecondsBuffered)->Unit(benchmark::kMicrosecond);

// The measured buffer takes 398,000 buffered samples past 400,000: the
// search finds nothing and all of it is cut and queued.
void BM_ConsumeForcingTheCut(benchmark::State& state)
{
    RunningService running;
    const PCMBuffer prefill = loudBuffer(398'000);
    const PCMBuffer measured = loudBuffer(bufferFrames);
    for (auto _ : state) {
        state.PauseTiming();
        running.service.consume(prefill, {});
        state.ResumeTiming();
        running.service.consume(measured, {});
    }
}
BENCHMARK(BM_ConsumeForcingTheCut)->Unit(benchmark::kMicrosecond);

} // namespace
