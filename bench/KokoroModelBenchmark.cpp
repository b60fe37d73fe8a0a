// One 5-second Kokoro chunk (124 input tokens) through a random-weight
// TorchScript model of Kokoro's size, about 82 M parameters: token embedding
// and style projection, seven 3,072-wide layers per token, upsampling to ten
// frames per token, seven 512-channel convolutions over the frames and 96
// samples per frame, so 124 tokens make 119,040 samples (4.96 s at 24 kHz).
// The runtime gets 4 intra-op threads. "real_time_factor" is compute time
// over audio time; the published anchor for the real model is 0.64 on a
// 4-core CPU ("anchor_real_time_factor"). The model is written to a
// temporary folder at start and removed at the end.

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "RandomWeightModels.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace {

using Platform::ml::ScriptModelWriter;
using Variant = Murmuro::ModelNames::TTS::Variant;

constexpr int tokens = 124;
constexpr int styleWidth = 256;
constexpr int embeddingWidth = 512;
constexpr int hiddenWidth = 3072;
constexpr int hiddenLayers = 7;
constexpr int convolutionLayers = 7;
// With padding=3, a width-7 convolution keeps the frame count: L + 2*3 - 7 + 1 = L, so 1,240
// frames stay 1,240 through all seven layers.
constexpr int kernelWidth = 7;
constexpr int framesPerToken = 10;
constexpr int samplesPerFrame = 96;
// Rows of the embedding table; every id the benchmark sends must stay below this.
constexpr int vocabularySize = 178;
constexpr double sampleRate = 24000;
constexpr double anchorRealTimeFactor = 0.64;

// The mask multiplies the rows after hidden_out, so masked tokens reach the convolutions as zeros,
// and audio_length_samples is the masked-in token count times 10 * 96 = 960.
const char* const kModelSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["input_ids"].long()[0]
    mask = inputs["attention_mask"].float()[0]
    style = inputs["ref_s"].float()
    x = self.embedding[ids] + torch.matmul(style, self.style_projection)
    x = torch.relu(torch.matmul(x, self.hidden_in))
    x = torch.relu(torch.matmul(x, self.hidden_0))
    x = torch.relu(torch.matmul(x, self.hidden_1))
    x = torch.relu(torch.matmul(x, self.hidden_2))
    x = torch.relu(torch.matmul(x, self.hidden_3))
    x = torch.relu(torch.matmul(x, self.hidden_4))
    x = torch.relu(torch.matmul(x, self.hidden_5))
    x = torch.relu(torch.matmul(x, self.hidden_6))
    x = torch.matmul(x, self.hidden_out) * mask.reshape([-1, 1])
    h = x.repeat_interleave(FRAMES, 0).t().unsqueeze(0)
    h = torch.relu(torch.conv1d(h, self.conv_0, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_1, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_2, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_3, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_4, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_5, padding=3))
    h = torch.relu(torch.conv1d(h, self.conv_6, padding=3))
    audio = torch.tanh(torch.matmul(h[0].t(), self.to_audio)).reshape([1, -1])
    length = (mask.sum() * FRAMES * SAMPLES).long().reshape([1])
    return {"audio": audio, "audio_length_samples": length}
)";

std::string modelSource()
{
    // The script's FRAMES and SAMPLES come from framesPerToken and samplesPerFrame, so the
    // script's audio length and the constants above stay in step.
    return withNumbers(kModelSource, { { "FRAMES", framesPerToken }, { "SAMPLES", samplesPerFrame } });
}

std::int64_t writeKokoroSizedModel(const std::filesystem::path& folder)
{
    // A fixed seed gives the same weights, and so the same work, on every run.
    std::mt19937 random(82);
    std::map<std::string, ScriptModelWriter::FloatTensor> weights;
    // The third argument is each tensor's input width: for the convolutions, channels times kernel
    // width, 512 * 7 = 3,584.
    weights["embedding"] = randomWeights({ vocabularySize, embeddingWidth }, 1, random);
    weights["style_projection"] = randomWeights({ styleWidth, embeddingWidth }, styleWidth, random);
    weights["hidden_in"] = randomWeights({ embeddingWidth, hiddenWidth }, embeddingWidth, random);
    for (int layer = 0; layer < hiddenLayers; ++layer) {
        // The keys must match the script's self.hidden_0 to self.hidden_6, and likewise conv_0 to
        // conv_6 below.
        weights["hidden_" + std::to_string(layer)] = randomWeights({ hiddenWidth, hiddenWidth }, hiddenWidth, random);
    }
    weights["hidden_out"] = randomWeights({ hiddenWidth, embeddingWidth }, hiddenWidth, random);
    for (int layer = 0; layer < convolutionLayers; ++layer) {
        weights["conv_" + std::to_string(layer)]
            = randomWeights({ embeddingWidth, embeddingWidth, kernelWidth }, embeddingWidth * kernelWidth, random);
    }
    weights["to_audio"] = randomWeights({ embeddingWidth, samplesPerFrame }, embeddingWidth, random);
    // The tensors above hold 82,322,432 values in all, the 82 M the header names.
    const std::int64_t parameters = parameterCount(weights);
    using Platform::ml::DataType;
    ScriptModelWriter::write(folder, modelSource(), weights,
        { { "input_ids", { 1, tokens }, DataType::int32 }, { "attention_mask", { 1, tokens }, DataType::int32 },
            { "ref_s", { 1, styleWidth }, DataType::float32 }, { "random_phases", { 1, 9 }, DataType::float32 } });
    return parameters;
}

void synthesizeFiveSecondChunk(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "4");
    // The process id keeps runs that overlap from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kokoro-model-bench-" + std::to_string(::getpid()))
        / "kokoro_21_15s.mlmodelc";
    const std::int64_t parameters = writeKokoroSizedModel(folder);
    {
        auto cache = std::make_shared<Murmuro::KokoroModelCache>();
        cache->registerPreloadedModels(
            Murmuro::TtsModels({ { Variant::fifteenSecond, Platform::ml::Model::load(folder) } }));
        const Murmuro::KokoroSynthesizer::Context::Binding binding({ cache, nullptr, nullptr });
        std::vector<std::int32_t> ids(tokens, 0);
        // Ids 0 and 123 stay 0; in between k % 177 is k itself, because k is at most 122, so ids
        // run 2 to 123, all below 178.
        for (int k = 1; k + 1 < tokens; ++k) {
            ids[static_cast<std::size_t>(k)] = 1 + k % (vocabularySize - 1);
        }
        const std::vector<float> style(styleWidth, 0.1f);
        Murmuro::TextChunk chunk;
        double seconds = 0;
        std::size_t samples = 0;
        for (auto _ : state) {
            // Only the synthesis call is timed here, so the figure holds the model run and the
            // synthesizer's own work on it.
            const auto start = std::chrono::steady_clock::now();
            auto audio = Murmuro::KokoroSynthesizer::synthesizeChunk(chunk, ids, Variant::fifteenSecond, tokens, style);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            seconds += elapsed.count();
            // Each iteration gives the same length, so the last one's sample count stands for all
            // of them.
            samples = audio.samples.size();
            benchmark::DoNotOptimize(audio);
        }
        const double audioSeconds = static_cast<double>(samples) / sampleRate;
        // Mean seconds per iteration over audio seconds: 3.2 s per call for 119,040 samples (4.96
        // s) gives 0.645.
        state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / audioSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["audio_seconds"] = audioSeconds;
        state.counters["parameters_millions"] = static_cast<double>(parameters) / 1e6;
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    // Removing the parent drops the process's whole folder, not just the model inside it.
    std::filesystem::remove_all(folder.parent_path());
}

// The one-second warm-up keeps the first, slower runs out of the measured iterations.
BENCHMARK(synthesizeFiveSecondChunk)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0);

} // namespace

BENCHMARK_MAIN();
