// The online diarizer on one thread (CORVALE_ML_THREADS 1).
//
// diarizePublishedSizeModels: performCompleteDiarization of a 56.9 s clip
// with random-weight TorchScript models of the published sizes: a
// segmentation model of about 1.5 M parameters (a SincNet-style front end of
// three convolutions, four bidirectional 128-wide LSTM layers, two 128-wide
// linear layers and the 7-class powerset output) and a ResNet34 speaker
// embedding model of about 6.6 M parameters (80 filterbank-like features,
// 32-64-128-256 channels in 3-4-6-3 basic blocks, mask-weighted statistics
// pooling, 256 values). "real_time_factor" is compute time over audio time,
// reported beside sherpa-onnx's published figure for int8 pyannote
// segmentation plus an embedding model on a 56.9 s four-speaker clip, one
// thread ("anchor_real_time_factor" 0.241). The models are written to a
// temporary folder at start and removed at the end.
//
// diarizerOwnWorkPerChunk: the same call with models that cost nothing
// (answers made in advance), so what it measures is the diarizer's own work
// per 10 s chunk: the chunk copy, masks, attribution and segment assembly.

#include "SpeakerNetworkSources.h"

#include "Murmuro/diarization/DiarizerManager.h"
#include "Murmuro/diarization/DiarizerModels.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace {

using bench::Weights;
using Murmuro::testing::DiarizerTestModels;
using Platform::ml::ScriptModelWriter;

constexpr double clipSeconds = 56.9;
constexpr double anchorRealTimeFactor = 0.241;

// 160,000 samples -> 589 frames. Random weights would put every frame in
// one class; the voices' turns, found by the test models' pitch rule,
// outweigh the network's output so that the chunks have two speakers to
// embed, as a conversation would.
std::int64_t writeSegmentationModel(const std::filesystem::path& folder)
{
    std::mt19937 random(17);
    Weights weights;
    const std::string source = bench::segmentationNetwork(weights, 7, random) + bench::voiceTurns(7) + R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"].reshape([1, 1, -1])
    return {"segments": 0.01 * self.segmentation_logits(audio) + 100.0 * self.voice_turns(audio)}
)";
    ScriptModelWriter::write(folder, source, weights, { { .name = "audio", .shape = { 1, 1, 160000 } } },
        { { .name = "segments", .shape = { 1, 589, 7 } } });
    return bench::parameterCount(weights);
}

std::int64_t writeEmbeddingModel(const std::filesystem::path& folder)
{
    std::mt19937 random(34);
    Weights weights;
    bench::addWeights(weights, "filterbank", { 400, 80 }, 400, random);
    const std::string source = bench::speakerEmbeddingNetwork(weights, random) + R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    frames = inputs["waveform"].unfold(1, 400, 160)
    features = torch.log(torch.abs(torch.matmul(frames, self.filterbank)) + 1e-06)
    return {"embedding": self.embed(features, inputs["mask"])}
)";
    ScriptModelWriter::write(folder, source, weights,
        { { .name = "waveform", .shape = { 3, 160000 } }, { .name = "mask", .shape = { 3, 589 } } },
        { { .name = "embedding", .shape = { 3, 256 } } });
    return bench::parameterCount(weights);
}

void diarizePublishedSizeModels(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "1");
    const auto folder = std::filesystem::temp_directory_path() / ("diarizer-bench-" + std::to_string(::getpid()));
    const std::int64_t segmentationParameters = writeSegmentationModel(folder / "pyannote_segmentation.mlmodelc");
    const std::int64_t embeddingParameters = writeEmbeddingModel(folder / "wespeaker_v2.mlmodelc");
    {
        Murmuro::DiarizerManager manager;
        manager.initialize(
            Murmuro::DiarizerModels::load(folder / "pyannote_segmentation.mlmodelc", folder / "wespeaker_v2.mlmodelc"));
        const auto audio = DiarizerTestModels::alternatingVoices(clipSeconds, 3.0, 0.5);
        double seconds = 0;
        std::size_t segments = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const auto result = manager.performCompleteDiarization(audio);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            segments = result.segments.size();
        }
        state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / clipSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["segmentation_parameters_millions"] = static_cast<double>(segmentationParameters) / 1e6;
        state.counters["embedding_parameters_millions"] = static_cast<double>(embeddingParameters) / 1e6;
        state.counters["segments"] = static_cast<double>(segments);
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    std::filesystem::remove_all(folder);
}

// Two speakers in turns with a stretch of overlap, the rest silence.
std::vector<int> typicalChunkClasses()
{
    std::vector<int> classes(DiarizerTestModels::frames, 0);
    for (std::size_t frame = 0; frame < classes.size(); ++frame) {
        classes[frame] = frame < 200 ? 1 : frame < 250 ? 4 : frame < 450 ? 2 : 0;
    }
    return classes;
}

void diarizerOwnWorkPerChunk(benchmark::State& state)
{
    using Platform::ml::FeatureMap;
    using Platform::ml::FeatureValue;
    const FeatureMap segments { { "segments",
        FeatureValue::withMultiArray(DiarizerTestModels::powersetLogits(typicalChunkClasses())) } };
    std::vector<float> first(256, 0.0f);
    std::vector<float> second(256, 0.0f);
    first[0] = 1.0f;
    second[1] = 1.0f;
    const FeatureMap firstEmbedding { { "embedding",
        FeatureValue::withMultiArray(DiarizerTestModels::embeddingOutput(first)) } };
    const FeatureMap secondEmbedding { { "embedding",
        FeatureValue::withMultiArray(DiarizerTestModels::embeddingOutput(second)) } };
    const auto segmentation = std::make_shared<Murmuro::testing::ScriptedModel>([&](const auto&) { return segments; });
    const auto embedding = std::make_shared<Murmuro::testing::ScriptedModel>([&](const auto& input) {
        // Speaker 0's clean mask covers frame 0, speaker 1's does not.
        return input.featureValue("mask")->multiArrayValue().value(0) > 0 ? firstEmbedding : secondEmbedding;
    });
    Murmuro::DiarizerManager manager;
    manager.initialize(Murmuro::DiarizerModels { segmentation, embedding, 0 });
    constexpr int chunks = 6;
    const auto audio = DiarizerTestModels::alternatingVoices(chunks * 10.0, 3.0, 0.5);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(manager.performCompleteDiarization(audio));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["milliseconds_per_chunk"] = seconds * 1000.0 / static_cast<double>(state.iterations() * chunks);
}

BENCHMARK(diarizePublishedSizeModels)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(diarizerOwnWorkPerChunk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
