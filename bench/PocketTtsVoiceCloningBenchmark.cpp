// Cloning a voice from 30 s of 48 kHz mono WAV with a Mimi encoder that costs
// nothing (it hands back a ready [1, 375, 1024] output), so what is timed is
// the cloner's own work: reading and resampling the file to 24 kHz, padding,
// filling the encoder's input and extracting 250 frames of conditioning.
// "x_real_time" is seconds of recording cloned per wall-clock second. The
// file is written to a temporary folder at start and removed at the end.

#include "Murmuro/pockettts/PocketTtsVoiceCloner.h"
#include "Murmuro/shared/AudioWAV.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/testing/ScratchDirectory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double fileRate = 48000.0;
constexpr double recordingSeconds = 30.0;
constexpr std::int64_t encodedFrames = 375;

std::vector<float> voiceLikeRecording()
{
    std::vector<float> samples(static_cast<std::size_t>(fileRate * recordingSeconds));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double time = static_cast<double>(index) / fileRate;
        const double envelope = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * 3.0 * time);
        samples[index] = static_cast<float>(0.3 * envelope
            * (std::sin(2.0 * std::numbers::pi * 180.0 * time)
                + 0.4 * std::sin(2.0 * std::numbers::pi * 900.0 * time)));
    }
    return samples;
}

void cloneThirtySecondsOf48kHzWav(benchmark::State& state)
{
    const ScratchDirectory scratch;
    const auto file = scratch / "voice.wav";
    const auto bytes = Murmuro::AudioWAV::data(voiceLikeRecording(), fileRate);
    Murmuro::testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
    const auto conditioning = Platform::ml::FeatureValue::withMultiArray(
        Murmuro::testing::ScriptedModel::filledArray({ 1, encodedFrames, 1024 }, 0.5));
    const Murmuro::testing::ScriptedModel encoder([&](const Platform::ml::FeatureProvider&) {
        return Platform::ml::FeatureMap { { "conditioning", conditioning } };
    });

    for (auto _ : state) {
        auto voice = Murmuro::PocketTtsVoiceCloner::cloneVoice(file, encoder);
        benchmark::DoNotOptimize(voice);
    }
    state.counters["x_real_time"]
        = benchmark::Counter(recordingSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(cloneThirtySecondsOf48kHzWav)->Unit(benchmark::kMillisecond)->UseRealTime();
