// The voice activity detector's chunk call on one thread (CORVALE_ML_THREADS 1).
//
// sileroChunk: VadManager::processChunk on 256 ms chunks of a noisy signal,
// the state carried, with Silero's real weights as scripts/fetch-vad-model
// converts them (skipped, saying so, without the folder). Reported per chunk
// beside the published figure of about 1 ms per 30 ms window on one CPU
// thread ("anchor_milliseconds_per_window"), scaled to a chunk
// ("anchor_milliseconds_per_chunk").
//
// managerOwnWorkPerChunk: the same call with a model that costs nothing (its
// answer made in advance), so what it measures is the manager's own work per
// chunk: shaping, filling the pooled inputs, finding and copying the outputs,
// and the result's state, with the heap allocations that takes.

#include "HeapAllocationCount.h"
#include "Murmuro/streaming/VadManager.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/testing/BuildFolderPath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

namespace {

const std::filesystem::path kConvertedModel = buildFolderPath("test-models/silero-vad-unified-256ms-v6.0.0.mlmodelc");
constexpr double anchorMillisecondsPerWindow = 1.0;
constexpr double anchorWindowMilliseconds = 30.0;
constexpr double chunkMilliseconds = 256.0;

std::vector<float> noisyChunk(std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0f, 0.05f);
    std::vector<float> chunk(Murmuro::VadManager::chunkSize);
    for (float& sample : chunk) {
        sample = normal(random);
    }
    return chunk;
}

void sileroChunk(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "1");
    if (!std::filesystem::exists(kConvertedModel / "model.pt")) {
        state.SkipWithError(
            ("no converted model at " + kConvertedModel.string() + ": run scripts/fetch-vad-model").c_str());
        return;
    }
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    Murmuro::VadManager manager(Murmuro::VadConfig {}, Platform::ml::Model::load(kConvertedModel, configuration));
    std::mt19937 random(3);
    const auto chunk = noisyChunk(random);
    Murmuro::VadState carried = Murmuro::VadState::initial();
    // The runtime profiles a graph's first runs before it settles.
    for (int i = 0; i < 3; ++i) {
        carried = manager.processChunk(chunk, carried).outputState;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        carried = manager.processChunk(chunk, carried).outputState;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["milliseconds_per_chunk"] = seconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["anchor_milliseconds_per_window"] = anchorMillisecondsPerWindow;
    state.counters["anchor_milliseconds_per_chunk"]
        = anchorMillisecondsPerWindow * chunkMilliseconds / anchorWindowMilliseconds;
    state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
}

// Answers every prediction with the same outputs, made once.
class FixedAnswerModel final : public Platform::ml::Model {
public:
    FixedAnswerModel()
    {
        const auto filled = [](std::int64_t count, float value) {
            Platform::ml::MultiArray array({ 1, count }, Platform::ml::DataType::float32);
            std::fill_n(static_cast<float*>(array.dataPointer()), count, value);
            return Platform::ml::FeatureValue::withMultiArray(array);
        };
        answer_ = std::make_shared<Platform::ml::DictionaryFeatureProvider>(
            Platform::ml::FeatureMap { { "vad_output", filled(1, 0.9f) }, { "new_hidden_state", filled(128, 0.1f) },
                { "new_cell_state", filled(128, 0.2f) } });
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }

    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider&,
        const Platform::ml::PredictionOptions&, const Platform::CancellationToken&) const override
    {
        return answer_;
    }

private:
    Platform::ml::ModelConfiguration configuration_;
    std::shared_ptr<Platform::ml::FeatureProvider> answer_;
};

void managerOwnWorkPerChunk(benchmark::State& state)
{
    Murmuro::VadManager manager(Murmuro::VadConfig {}, std::make_shared<FixedAnswerModel>());
    std::mt19937 random(4);
    const auto chunk = noisyChunk(random);
    Murmuro::VadState carried = manager.processChunk(chunk).outputState;
    const std::int64_t allocationsBefore = bench::heapAllocationCount();
    for (auto _ : state) {
        carried = manager.processChunk(chunk, carried).outputState;
        benchmark::DoNotOptimize(carried);
    }
    state.counters["allocations_per_chunk"] = static_cast<double>(bench::heapAllocationCount() - allocationsBefore)
        / static_cast<double>(state.iterations());
}

BENCHMARK(sileroChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(managerOwnWorkPerChunk)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
