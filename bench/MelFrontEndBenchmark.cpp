// The engine's two log-mel front ends on one core (OpenBLAS held to one
// thread; nothing else here runs in parallel):
// - computeFlat of one 160 ms chunk (2,560 samples, the end-of-utterance
//   recogniser's step): the time per call, target under 0.5 ms, and
//   "allocations_per_call", which must stay 1 (the result);
// - Whisper features of 30 s: the time per call, target under 150 ms.
// The figures are the "Time" column.

#include "Murmuro/streaming/NeMoMelFrontEnd.h"
#include "Murmuro/streaming/WhisperMelFrontEnd.h"
#include "HeapAllocationCount.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

extern "C" void openblas_set_num_threads(int);
extern "C" int openblas_get_num_threads();

namespace {

// Holds OpenBLAS (the Whisper transform's matrix products) to the calling
// thread for a benchmark's lifetime.
struct OneBlasThread {
    int saved = openblas_get_num_threads();
    OneBlasThread() { openblas_set_num_threads(1); }
    ~OneBlasThread() { openblas_set_num_threads(saved); }
};

std::vector<float> speechLikeAudio(std::size_t samples)
{
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        audio[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t)
            + 0.1 * std::sin(2.0 * std::numbers::pi * 1370.0 * t) + 0.01 * std::sin(static_cast<double>(i) * 12.9898));
    }
    return audio;
}

void BM_NeMoComputeFlat160msChunkOneCore(benchmark::State& state)
{
    const OneBlasThread oneThread;
    Murmuro::NeMoMelSpectrogram mel;
    const auto chunk = speechLikeAudio(2560);
    benchmark::DoNotOptimize(mel.computeFlat(chunk, 0.0f));
    const std::int64_t before = bench::heapAllocationCount();
    benchmark::DoNotOptimize(mel.computeFlat(chunk, 0.0f));
    const std::int64_t allocations = bench::heapAllocationCount() - before;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mel.computeFlat(chunk, 0.0f));
    }
    state.counters["allocations_per_call"] = static_cast<double>(allocations);
}
BENCHMARK(BM_NeMoComputeFlat160msChunkOneCore)->Unit(benchmark::kMicrosecond);

void BM_WhisperMel30sOneCore(benchmark::State& state)
{
    const OneBlasThread oneThread;
    Murmuro::WhisperMelSpectrogram mel;
    const auto audio = speechLikeAudio(30 * 16000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mel.compute(audio));
    }
}
BENCHMARK(BM_WhisperMel30sOneCore)->Unit(benchmark::kMillisecond);

} // namespace
