// What a model's process adds to streaming recognition: the recognisers on
// TorchScript models loaded with Model::load, so that every prediction of
// theirs crosses into a model's process. The models do next to no work; what
// a chunk costs is the recogniser's own work and each prediction's call.
//
// eouPerChunkTorchScript/busy: StreamingEouAsrManager (160 ms chunks, one
// 80 ms shift per process() call): one encoder call (its caches, about
// 2.7 MB, kept in its state in the encoder's process) and, per encoder
// frame, one decoder and one joint call. Reported: median / p10 / p90 / mean of process() per
// chunk, in us. Compare with the same benchmark built where models ran in the
// program.
//
// slidingWindowTorchScript/busy: StreamingAsrManager on
// TransducerTestModels::torchScript, 15 s of audio per window; the window's
// time.

#include "BusyLoops.h"
#include "Murmuro/streaming/StreamingAsrManager.h"
#include "Murmuro/streaming/StreamingEouAsrManager.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Murmuro::testing::TransducerTestModels;
using Platform::ml::Model;
using Platform::ml::ScriptModelWriter;

int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void report(benchmark::State& state, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) {
        sum += m;
    }
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p10_us"] = micros[micros.size() / 10];
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["mean_us"] = sum / static_cast<double>(micros.size());
    state.counters["samples"] = static_cast<double>(micros.size());
    state.counters["busy_loops"] = state.range(0) != 0 ? allowedCpus() : 0;
}

void eouPerChunkTorchScript(benchmark::State& state)
{
    const ScratchDirectory scratch;
    Murmuro::StreamingEouAsrManager manager({}, Murmuro::StreamingChunkSize::ms160, 1280, false);
    const auto chunk = manager.chunkSize();
    const std::string valid = std::to_string(chunk.validOutputLen());
    ScriptModelWriter::write(scratch.path() / "Encoder.mlmodelc",
        R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    level = inputs["audio_signal"].float().mean() * 0.0
    return {
        "encoded_output": torch.zeros([1, 512, )"
            + valid + R"(]) + 0.1 + level,
        "new_pre_cache": inputs["pre_cache"] * 1.0,
        "new_cache_last_channel": inputs["cache_last_channel"] * 1.0,
        "new_cache_last_time": inputs["cache_last_time"] * 1.0,
        "new_cache_last_channel_len": inputs["cache_last_channel_len"] + 0
    }
)");
    ScriptModelWriter::write(scratch.path() / "Decoder.mlmodelc", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    label = inputs["targets"].float().reshape([1, 1, 1]) * 0.0
    return {
        "decoder": torch.zeros([1, 640, 1]) + label,
        "h_out": inputs["h_in"] * 1.0,
        "c_out": inputs["c_in"] * 1.0
    }
)");
    ScriptModelWriter::write(scratch.path() / "Joint.mlmodelc", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    step = inputs["encoder_step"][0, 0, 0] * 0.0 + inputs["decoder_step"][0, 0, 0] * 0.0
    return {"token_id": (step + 1026.0).reshape([1]).int()}
)");
    manager.loadModels(Model::load(scratch.path() / "Encoder.mlmodelc"),
        Model::load(scratch.path() / "Decoder.mlmodelc"), Model::load(scratch.path() / "Joint.mlmodelc"), nullptr);
    Platform::audio::PCMBuffer shift(Murmuro::AudioConverter::defaultTargetFormat(), 1280);
    shift.setFrameLength(1280);
    std::optional<BusyLoops> loops;
    if (state.range(0) != 0) {
        loops.emplace(allowedCpus());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (int i = 0; i < 20; ++i) {
        manager.process(shift);
    }
    const int chunksBefore = manager.processedChunks();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(manager.process(shift));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["chunks_per_call"]
        = static_cast<double>(manager.processedChunks() - chunksBefore) / static_cast<double>(state.iterations());
    report(state, micros);
}

void streamSilence(Murmuro::StreamingAsrManager& manager, std::int64_t samples)
{
    const Platform::audio::AudioFormat format = Murmuro::AudioConverter::defaultTargetFormat();
    for (std::int64_t at = 0; at < samples; at += 1600) {
        Platform::audio::PCMBuffer buffer(format, 1600);
        buffer.setFrameLength(static_cast<std::uint32_t>(std::min<std::int64_t>(1600, samples - at)));
        manager.streamAudio(std::move(buffer));
    }
}

void slidingWindowTorchScript(benchmark::State& state)
{
    const ScratchDirectory scratch;
    const auto config = Murmuro::StreamingAsrConfig::defaultConfig();
    Murmuro::StreamingAsrManager manager(config);
    auto updates = manager.transcriptionUpdates();
    manager.start(TransducerTestModels::torchScript(scratch.path()));
    std::optional<BusyLoops> loops;
    if (state.range(0) != 0) {
        loops.emplace(allowedCpus());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    streamSilence(manager, 512000);
    updates.next();
    updates.next();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        streamSilence(manager, 240000);
        benchmark::DoNotOptimize(updates.next());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, micros);
    manager.cancel();
}

} // namespace

BENCHMARK(eouPerChunkTorchScript)->Arg(0)->Arg(1)->ArgName("busy")->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(slidingWindowTorchScript)->Arg(0)->Arg(1)->ArgName("busy")->Iterations(30)->Unit(benchmark::kMillisecond);
