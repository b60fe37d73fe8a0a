// Slowing ten seconds of 24 kHz speech-band audio to 0.7 without changing its
// pitch, as practice playback does at its slow rate. The target is under
// 0.5 s per run; the "x_real_time" counter is seconds of audio stretched per
// wall-clock second.

#include "Platform/audio/TempoStretcher.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double sampleRate = 24000.0;
constexpr double audioSeconds = 10.0;

std::vector<float> tenSecondsOfVoiceBand()
{
    std::vector<float> samples(static_cast<std::size_t>(sampleRate * audioSeconds));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double time = static_cast<double>(index) / sampleRate;
        const double envelope = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * 3.0 * time);
        const double voice = std::sin(2.0 * std::numbers::pi * 180.0 * time)
            + 0.5 * std::sin(2.0 * std::numbers::pi * 900.0 * time)
            + 0.25 * std::sin(2.0 * std::numbers::pi * 2600.0 * time);
        samples[index] = static_cast<float>(0.4 * envelope * voice);
    }
    return samples;
}

void BM_StretchTenSecondsToSlowTempo(benchmark::State& state)
{
    const auto samples = tenSecondsOfVoiceBand();
    for (auto _ : state) {
        auto stretched = Platform::audio::TempoStretcher::stretch(samples, sampleRate, 0.7);
        benchmark::DoNotOptimize(stretched.data());
    }
    state.counters["x_real_time"]
        = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_StretchTenSecondsToSlowTempo)->Unit(benchmark::kMillisecond);
