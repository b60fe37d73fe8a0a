// The offline diarizer's whole pipeline on one thread (CORVALE_ML_THREADS 1):
// segmentation and extraction overlapping through their channel, then
// clustering, assignment, reconstruction and the result.
//
// processPublishedSizeModels: process(audio) of a 56.9 s clip of two voices
// taking turns, with random-weight models of the published sizes
// (OfflineDiarizerSizeModels), prepared from a model cache the benchmark
// writes to a temporary folder (and removes) and prewarmed as preparation
// does. "real_time_factor" is the call's time over audio time, beside
// sherpa-onnx's published figure for int8 pyannote segmentation, an
// embedding model and clustering on a 56.9 s four-speaker clip, one thread
// ("anchor_real_time_factor" 0.241). The random weights make segmentation
// and embedding cost what the real ones would; what clustering finds in
// their embeddings is not a real recording's.
//
// processOneHourOwnWork: one hour of audio through models that cost nothing
// (answers made in advance, every embedding the same), so what it measures
// is the engine's own work: stage overlap, AHC over every window's
// embeddings, VBx, assignment and reconstruction. The stage counters split
// it. Reconstruction of one hour alone is offline_reconstruction_benchmark's.

#include "LoopedSampleSource.h"
#include "OfflineDiarizerSizeModels.h"

#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/ml/ModelRuntime.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

using Murmuro::DiarizationResult;
using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineDiarizerManager;
using Murmuro::testing::DiarizerTestModels;

constexpr double clipSeconds = 56.9;
constexpr double anchorRealTimeFactor = 0.241;
constexpr double hourSeconds = 3600.0;

void reportStages(benchmark::State& state, const DiarizationResult& result, double audioSeconds)
{
    const auto& timings = *result.timings;
    state.counters["segmentation_rtf"] = timings.segmentationSeconds() / audioSeconds;
    state.counters["embedding_rtf"] = timings.embeddingExtractionSeconds() / audioSeconds;
    state.counters["clustering_seconds"] = timings.speakerClusteringSeconds();
    state.counters["post_processing_seconds"] = timings.postProcessingSeconds();
    state.counters["segments"] = static_cast<double>(result.segments.size());
}

void processPublishedSizeModels(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "1");
    const auto root = std::filesystem::temp_directory_path() / ("offline-diarizer-bench-" + std::to_string(::getpid()));
    const auto parameters = bench::OfflineDiarizerSizeModels::write(root / "speaker-diarization-coreml");
    {
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
        manager.prepareModels(root);
        const auto audio = DiarizerTestModels::alternatingVoices(clipSeconds, 3.0, 0.5);
        double seconds = 0;
        DiarizationResult result;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            result = manager.process(audio);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / clipSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["segmentation_parameters_millions"] = static_cast<double>(parameters.segmentation) / 1e6;
        state.counters["embedding_parameters_millions"] = static_cast<double>(parameters.embedding) / 1e6;
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
        reportStages(state, result, clipSeconds);
    }
    std::filesystem::remove_all(root);
}

void processOneHourOwnWork(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "1");
    const auto costless = bench::CostlessOfflineModels::make();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaultConfig());
    manager.initialize(Murmuro::OfflineDiarizerModels { costless.segmentation, costless.fbank, costless.embedding,
        costless.pldaRho, std::vector<double>(128, 1.0), 0.0 });
    const bench::LoopedSampleSource source(
        DiarizerTestModels::alternatingVoices(6.0, 3.0, 0.0), static_cast<std::int64_t>(hourSeconds) * 16000);
    double seconds = 0;
    DiarizationResult result;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        result = manager.process(source, 0.0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / hourSeconds;
    reportStages(state, result, hourSeconds);
}

BENCHMARK(processPublishedSizeModels)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(processOneHourOwnWork)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
