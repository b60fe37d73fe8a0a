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

using Murmuro::testing::DiarizerTestModels;
using Platform::ml::ScriptModelWriter;
using Weights = std::map<std::string, ScriptModelWriter::FloatTensor>;

constexpr double clipSeconds = 56.9;
constexpr double anchorRealTimeFactor = 0.241;
constexpr int lstmLayers = 4;
constexpr int lstmWidth = 128;

// Random weights scaled by 1 / sqrt(fan-in), so activations stay finite.
void addWeights(Weights& weights, const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn,
    std::mt19937& random)
{
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(fanIn)));
    ScriptModelWriter::FloatTensor tensor { std::move(shape), std::vector<float>(static_cast<std::size_t>(count)) };
    for (float& value : tensor.values) {
        value = normal(random);
    }
    weights[name] = std::move(tensor);
}

std::int64_t parameterCount(const Weights& weights)
{
    std::int64_t parameters = 0;
    for (const auto& [name, tensor] : weights) {
        parameters += static_cast<std::int64_t>(tensor.values.size());
    }
    return parameters;
}

// 160,000 samples -> 589 frames: convolutions of stride 10 (kernel 251), 1
// and 1 (kernel 5), each followed by max-pooling over 3. Random weights
// would put every frame in one class; the voices' turns, found by the test
// models' pitch rule, outweigh the network's output so that the chunks have
// two speakers to embed, as a conversation would.
std::int64_t writeSegmentationModel(const std::filesystem::path& folder)
{
    std::mt19937 random(17);
    Weights weights;
    addWeights(weights, "sinc", { 80, 1, 251 }, 251, random);
    addWeights(weights, "sinc_bias", { 80 }, 251, random);
    addWeights(weights, "conv1", { 60, 80, 5 }, 400, random);
    addWeights(weights, "conv1_bias", { 60 }, 400, random);
    addWeights(weights, "conv2", { 60, 60, 5 }, 300, random);
    addWeights(weights, "conv2_bias", { 60 }, 300, random);
    std::string lstmParameters;
    for (int layer = 0; layer < lstmLayers; ++layer) {
        const std::int64_t input = layer == 0 ? 60 : 2 * lstmWidth;
        for (const std::string direction : { "", "_reverse" }) {
            const std::string suffix = "_l" + std::to_string(layer) + direction;
            addWeights(weights, "w_ih" + suffix, { 4 * lstmWidth, input }, lstmWidth, random);
            addWeights(weights, "w_hh" + suffix, { 4 * lstmWidth, lstmWidth }, lstmWidth, random);
            addWeights(weights, "b_ih" + suffix, { 4 * lstmWidth }, lstmWidth, random);
            addWeights(weights, "b_hh" + suffix, { 4 * lstmWidth }, lstmWidth, random);
            for (const char* kind : { "w_ih", "w_hh", "b_ih", "b_hh" }) {
                lstmParameters += std::string(lstmParameters.empty() ? "" : ", ") + "self." + kind + suffix;
            }
        }
    }
    addWeights(weights, "linear1", { 2 * lstmWidth, lstmWidth }, 2 * lstmWidth, random);
    addWeights(weights, "linear1_bias", { lstmWidth }, 2 * lstmWidth, random);
    addWeights(weights, "linear2", { lstmWidth, lstmWidth }, lstmWidth, random);
    addWeights(weights, "linear2_bias", { lstmWidth }, lstmWidth, random);
    addWeights(weights, "classifier", { lstmWidth, 7 }, lstmWidth, random);
    addWeights(weights, "classifier_bias", { 7 }, lstmWidth, random);
    const std::string source = R"(
def normalized(self, x: Tensor) -> Tensor:
    return (x - x.mean(2, keepdim=True)) / (x.std(2, keepdim=True) + 1e-05)

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = self.normalized(inputs["audio"].reshape([1, 1, -1]))
    x = torch.abs(torch.conv1d(x, self.sinc, self.sinc_bias, [10]))
    x = torch.leaky_relu(self.normalized(torch.max_pool1d(x, [3], [3])), 0.01)
    x = torch.max_pool1d(torch.conv1d(x, self.conv1, self.conv1_bias), [3], [3])
    x = torch.leaky_relu(self.normalized(x), 0.01)
    x = torch.max_pool1d(torch.conv1d(x, self.conv2, self.conv2_bias), [3], [3])
    x = torch.leaky_relu(self.normalized(x), 0.01).transpose(1, 2)
    zeros = torch.zeros([8, 1, 128])
    x, h, c = torch.lstm(x, [zeros, zeros], [)"
        + lstmParameters + R"(], True, 4, 0.0, False, True, True)
    x = torch.leaky_relu(torch.matmul(x, self.linear1) + self.linear1_bias, 0.01)
    x = torch.leaky_relu(torch.matmul(x, self.linear2) + self.linear2_bias, 0.01)
    logits = torch.log_softmax(torch.matmul(x, self.classifier) + self.classifier_bias, -1)
    audio = inputs["audio"].reshape([-1])[0:159030].reshape([589, 270])
    voiced = ((audio * audio).mean(1) > 0.0001).float()
    high = ((audio[:, 1:] * audio[:, :-1]) < 0.0).float().mean(1).gt(0.08).float()
    zero = torch.zeros_like(voiced)
    turns = torch.stack([1.0 - voiced, voiced * (1.0 - high), voiced * high, zero, zero, zero, zero], 1)
    return {"segments": 0.01 * logits + 100.0 * turns}
)";
    ScriptModelWriter::write(folder, source, weights, { { .name = "audio", .shape = { 1, 1, 160000 } } },
        { { .name = "segments", .shape = { 1, 589, 7 } } });
    return parameterCount(weights);
}

// One basic block: two 3×3 convolutions (batch norm folded into their
// biases) and a 1×1 projection where the shape changes.
std::string residualBlock(
    Weights& weights, const std::string& name, std::int64_t in, std::int64_t out, int stride, std::mt19937& random)
{
    addWeights(weights, name + "_a", { out, in, 3, 3 }, in * 9, random);
    addWeights(weights, name + "_a_bias", { out }, in * 9, random);
    addWeights(weights, name + "_b", { out, out, 3, 3 }, out * 9, random);
    addWeights(weights, name + "_b_bias", { out }, out * 9, random);
    const std::string strides = "[" + std::to_string(stride) + ", " + std::to_string(stride) + "]";
    std::string shortcut = "x";
    if (in != out || stride != 1) {
        addWeights(weights, name + "_s", { out, in, 1, 1 }, in, random);
        addWeights(weights, name + "_s_bias", { out }, in, random);
        shortcut = "torch.conv2d(x, self." + name + "_s, self." + name + "_s_bias, " + strides + ", [0, 0])";
    }
    return "    y = torch.relu(torch.conv2d(x, self." + name + "_a, self." + name + "_a_bias, " + strides
        + ", [1, 1]))\n    y = torch.conv2d(y, self." + name + "_b, self." + name
        + "_b_bias, [1, 1], [1, 1])\n    x = torch.relu(y + " + shortcut + ")\n";
}

std::int64_t writeEmbeddingModel(const std::filesystem::path& folder)
{
    std::mt19937 random(34);
    Weights weights;
    addWeights(weights, "filterbank", { 400, 80 }, 400, random);
    addWeights(weights, "stem", { 32, 1, 3, 3 }, 9, random);
    addWeights(weights, "stem_bias", { 32 }, 9, random);
    std::string blocks;
    std::int64_t channels = 32;
    const std::pair<std::int64_t, int> stages[] = { { 32, 3 }, { 64, 4 }, { 128, 6 }, { 256, 3 } };
    for (std::size_t stage = 0; stage < std::size(stages); ++stage) {
        for (int block = 0; block < stages[stage].second; ++block) {
            const int stride = stage > 0 && block == 0 ? 2 : 1;
            blocks += residualBlock(weights, "s" + std::to_string(stage) + "b" + std::to_string(block), channels,
                stages[stage].first, stride, random);
            channels = stages[stage].first;
        }
    }
    addWeights(weights, "projection", { 5120, 256 }, 5120, random);
    addWeights(weights, "projection_bias", { 256 }, 5120, random);
    const std::string source = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    waveform = inputs["waveform"]
    mask = inputs["mask"]
    frames = waveform.unfold(1, 400, 160)
    features = torch.log(torch.abs(torch.matmul(frames, self.filterbank)) + 1e-06)
    x = features.transpose(1, 2).unsqueeze(1)
    x = torch.relu(torch.conv2d(x, self.stem, self.stem_bias, [1, 1], [1, 1]))
)" + blocks
        + R"(
    x = x.reshape([x.size(0), -1, x.size(3)])
    steps = x.size(2)
    positions = (torch.arange(steps) * mask.size(1) / steps).long()
    weights = mask[:, positions].unsqueeze(1)
    total = weights.sum(2).clamp(min=1e-06)
    mean = (x * weights).sum(2) / total
    variance = (((x - mean.unsqueeze(2)) ** 2) * weights).sum(2) / total
    statistics = torch.cat([mean, torch.sqrt(variance + 1e-06)], 1)
    return {"embedding": torch.matmul(statistics, self.projection) + self.projection_bias}
)";
    ScriptModelWriter::write(folder, source, weights,
        { { .name = "waveform", .shape = { 3, 160000 } }, { .name = "mask", .shape = { 3, 589 } } },
        { { .name = "embedding", .shape = { 3, 256 } } });
    return parameterCount(weights);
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
