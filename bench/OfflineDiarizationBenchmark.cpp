// Offline diarization's segmentation and embedding extraction on one thread
// (CORVALE_ML_THREADS 1), segmentation feeding extraction window by window
// through a channel, as the pipeline runs them.
//
// segmentAndEmbedPublishedSizeModels: a 56.9 s clip of two voices taking
// turns, with random-weight models of the published sizes
// (OfflineDiarizerSizeModels: segmentation about 1.5 M parameters, FBANK, a
// ResNet34 embedding of about 6.6 M, PldaRho), loaded from a model cache the
// benchmark writes to a temporary folder and removes at the end.
// "real_time_factor" is compute time over audio time, reported beside
// sherpa-onnx's published figure for int8 pyannote segmentation plus an
// embedding model on a 56.9 s four-speaker clip, one thread
// ("anchor_real_time_factor" 0.241).
//
// segmentAndEmbedOneHourOwnWork: one hour of audio with models that cost
// nothing (answers made in advance), so what it measures is the engine's
// own work: window preparation, powerset decoding, masks, interpolation and
// batching.

#include "LoopedSampleSource.h"
#include "OfflineDiarizerSizeModels.h"

#include "Murmuro/offline-diarization/OfflineDiarizerModels.h"
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/OfflineSegmentationProcessor.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/ml/ModelRuntime.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineEmbeddingExtractor;
using Murmuro::SegmentationChunk;
using Murmuro::testing::DiarizerTestModels;

constexpr double clipSeconds = 56.9;
constexpr double anchorRealTimeFactor = 0.241;
constexpr double hourSeconds = 3600.0;

// Segmentation on a thread of its own, extraction on this one; the number of
// embeddings.
std::size_t segmentAndEmbed(const Platform::ml::Model& segmentation, const OfflineEmbeddingExtractor& extractor,
    const Murmuro::StreamingAudioSampleSource& source, const OfflineDiarizerConfig& config)
{
    const Platform::Channel<SegmentationChunk>::Sender sender;
    const auto receiver = sender.receiver();
    std::jthread producer([&] {
        try {
            Murmuro::OfflineSegmentationProcessor().process(
                source, segmentation, config, [&](const SegmentationChunk& chunk) {
                    return sender.yield(chunk) ? Murmuro::SegmentationChunkContinuation::proceed
                                               : Murmuro::SegmentationChunkContinuation::stop;
                });
            sender.finish();
        } catch (...) {
            sender.finish(std::current_exception());
        }
    });
    return extractor.extractEmbeddings(source, receiver).size();
}

void segmentAndEmbedPublishedSizeModels(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "1");
    const auto root
        = std::filesystem::temp_directory_path() / ("offline-diarization-bench-" + std::to_string(::getpid()));
    const auto parameters = bench::OfflineDiarizerSizeModels::write(root / "speaker-diarization-coreml");
    {
        const auto config = OfflineDiarizerConfig::defaultConfig();
        const auto models = Murmuro::OfflineDiarizerModels::load(root);
        const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
            Murmuro::PLDATransform(models.pldaRhoModel, models.pldaPsi), config);
        const Murmuro::ArrayAudioSampleSource source(DiarizerTestModels::alternatingVoices(clipSeconds, 3.0, 0.5));
        double seconds = 0;
        std::size_t embeddings = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            embeddings = segmentAndEmbed(*models.segmentationModel, extractor, source, config);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / clipSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["segmentation_parameters_millions"] = static_cast<double>(parameters.segmentation) / 1e6;
        state.counters["embedding_parameters_millions"] = static_cast<double>(parameters.embedding) / 1e6;
        state.counters["embeddings"] = static_cast<double>(embeddings);
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    std::filesystem::remove_all(root);
}

void segmentAndEmbedOneHourOwnWork(benchmark::State& state)
{
    const auto models = bench::CostlessOfflineModels::make();
    const auto config = OfflineDiarizerConfig::defaultConfig();
    const OfflineEmbeddingExtractor extractor(
        models.fbank, models.embedding, Murmuro::PLDATransform(models.pldaRho, {}), config);
    const bench::LoopedSampleSource source(
        DiarizerTestModels::alternatingVoices(6.0, 3.0, 0.0), static_cast<std::int64_t>(hourSeconds) * 16000);
    double seconds = 0;
    std::size_t embeddings = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        embeddings = segmentAndEmbed(*models.segmentation, extractor, source, config);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / hourSeconds;
    state.counters["embeddings"] = static_cast<double>(embeddings);
}

BENCHMARK(segmentAndEmbedPublishedSizeModels)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(segmentAndEmbedOneHourOwnWork)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
