// Converting a long capture (48 kHz stereo float) to the recogniser's 16 kHz
// mono through the platform-converter road. The "x_real_time" counter is
// seconds of audio converted per wall-clock second; the target is 200 or more
// on one core.

#include "Murmuro/shared/AudioConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double sampleRate = 48000.0;
constexpr double audioSeconds = 600.0;

Platform::audio::PCMBuffer tenMinutesOfStereo()
{
    using namespace Platform::audio;
    const auto frames = static_cast<std::uint32_t>(sampleRate * audioSeconds);
    PCMBuffer buffer(AudioFormat(CommonFormat::pcmFormatFloat32, sampleRate, 2, false), frames);
    buffer.setFrameLength(frames);
    // A speech-band chord with a slow level change, different on each side.
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const double time = frame / sampleRate;
        const double envelope = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.5 * time);
        const double voice = std::sin(2.0 * std::numbers::pi * 220.0 * time)
            + 0.5 * std::sin(2.0 * std::numbers::pi * 1250.0 * time)
            + 0.25 * std::sin(2.0 * std::numbers::pi * 3100.0 * time);
        buffer.floatChannelData()[0][frame] = static_cast<float>(0.4 * envelope * voice);
        buffer.floatChannelData()[1][frame] = static_cast<float>(0.3 * envelope * voice);
    }
    return buffer;
}

void BM_ResampleBuffer48kStereoTo16kMono(benchmark::State& state)
{
    const auto buffer = tenMinutesOfStereo();
    const Murmuro::AudioConverter converter;
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto result = converter.resampleBuffer(buffer);
        samples = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["output_samples"] = static_cast<double>(samples);
    state.counters["x_real_time"]
        = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ResampleBuffer48kStereoTo16kMono)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
