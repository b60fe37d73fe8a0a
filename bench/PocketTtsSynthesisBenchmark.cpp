// PocketTTS synthesis, two ways.
//
// paragraphRealTimeFactor: a paragraph through random-weight TorchScript
// models of PocketTTS's published size, about 100 M parameters in all: a
// 6-layer, 1,024-wide transformer with a 512-position key/value cache
// (16 heads of 64) serving cond_step and flowlm_step, a 4-layer flow
// decoder MLP and a Mimi-decoder MLP that hands its 26 state tensors on; a
// 125-frame voice prompt, as the stock voices have. The runtime gets 4
// intra-op threads, or one (the "threads:1" row: the same predictions and
// crossings, no work shared among threads). "real_time_factor" is compute
// time over audio time; the published figure for the real models is a mean
// of 0.71 on a 4-core Xeon Platinum 8272CL, in a CPU comparison that puts
// Kokoro (ONNX) at 0.64 ("anchor_real_time_factor",
// "anchor_kokoro_real_time_factor").
//
// chunkPrefill: one chunk's prefill (a 125-frame voice prompt and 50 text
// tokens, one cond_step each) through the same real-size cond_step model,
// 4 threads; "ms_per_step" beside the six caches a step takes and hands on
// ("cache_mb_per_step"), which the model itself copies once and its state
// keeps in the model's process from step to step.
//
// frameOverhead: the generated test models, which cost next to nothing but
// carry full-size caches (6 × 4 MB, kept in flowlm_step's state in its
// process), so a frame costs what the engine adds: the flowlm step, 8 flow
// steps, the Mimi step, 64 draws, the state mapping and the runtime's
// output copies. "ms_per_frame" is beside the
// 80 ms a frame lasts ("frame_ms").

#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/pockettts/PocketTtsModelStore.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using Platform::ml::ScriptModelWriter;
using Synthesizer = Murmuro::PocketTtsSynthesizer;
using Names = Murmuro::ModelNames;

constexpr int width = 1024;
constexpr int layers = 6;
constexpr int feedForwardWidth = 4096;
constexpr int flowWidth = 1536;
constexpr int mimiWidth = 2048;
constexpr double anchorRealTimeFactor = 0.71;
// A stock voice's prompt and the longest text chunk: one chunk's prefill.
constexpr int promptFrames = 125;
constexpr int chunkTokens = 50;
// The six caches [2, 1, 512, 16, 64] a step takes in and hands back.
constexpr double cacheBytesPerStep = 6.0 * 2 * 512 * 16 * 64 * 4;
constexpr double anchorKokoroRealTimeFactor = 0.64;

const std::string paragraph
    = "The quarterly review went well, and the team agreed on the next steps. We will ship the first version "
      "of the new dashboard in two weeks, then collect feedback from the pilot customers. Please send me your "
      "notes by Friday, so that I can prepare the summary for the leadership meeting on Monday morning.";

using Weights = std::map<std::string, ScriptModelWriter::FloatTensor>;

void addRandom(Weights& weights, const std::string& name, std::vector<std::int64_t> shape, std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(shape.front())));
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    ScriptModelWriter::FloatTensor tensor { std::move(shape), std::vector<float>(static_cast<std::size_t>(count)) };
    for (float& value : tensor.values) {
        value = normal(random);
    }
    weights[name] = std::move(tensor);
}

std::int64_t parameterCount(const Weights& weights)
{
    std::int64_t count = 0;
    for (const auto& [name, tensor] : weights) {
        count += static_cast<std::int64_t>(tensor.values.size());
    }
    return count;
}

Weights transformerWeights(std::mt19937& random)
{
    Weights weights;
    for (int layer = 0; layer < layers; ++layer) {
        const std::string index = std::to_string(layer);
        for (const char* name : { "wq", "wk", "wv", "wo" }) {
            addRandom(weights, name + index, { width, width }, random);
        }
        addRandom(weights, "w1_" + index, { width, feedForwardWidth }, random);
        addRandom(weights, "w2_" + index, { feedForwardWidth, width }, random);
    }
    addRandom(weights, "w_in", { 32, width }, random);
    addRandom(weights, "w_eos", { width, 1 }, random);
    return weights;
}

// One transformer layer over the cache: the token's key and value go in at
// its position, then it attends to every position up to it.
const char* const layerSource = R"(
def layer(self, x: Tensor, cache: Tensor, position: Tensor, wq: Tensor, wk: Tensor, wv: Tensor, wo: Tensor, w1: Tensor, w2: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
    p = int(position[0].item())
    new_cache = cache.clone()
    new_cache[0, 0, p] = torch.matmul(x, wk).reshape([16, 64])
    new_cache[1, 0, p] = torch.matmul(x, wv).reshape([16, 64])
    q = torch.matmul(x, wq).reshape([16, 1, 64])
    keys = new_cache[0, 0, 0:p + 1].permute([1, 2, 0])
    values = new_cache[1, 0, 0:p + 1].permute([1, 0, 2])
    weights = torch.softmax(torch.matmul(q, keys) * 0.125, -1)
    attended = torch.matmul(weights, values).reshape([1, 1024])
    h = torch.layer_norm(x + torch.matmul(attended, wo), [1024])
    h = torch.layer_norm(h + torch.matmul(torch.relu(torch.matmul(h, w1)), w2), [1024])
    return h, new_cache, position + 1.0
)";

std::string transformerForward(const std::string& input, const std::array<std::string, 6>& cacheKeys,
    const std::array<std::string, 6>& positionKeys, const std::string& extraOutputs)
{
    std::string source = std::string(layerSource)
        + "\ndef forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n" + input
        + "    outputs: Dict[str, Tensor] = {}\n";
    for (int layer = 0; layer < layers; ++layer) {
        const std::string i = std::to_string(layer);
        source += "    x, cache" + i + ", position" + i + " = self.layer(x, inputs[\"cache" + i
            + "\"], inputs[\"position" + i + "\"], self.wq" + i + ", self.wk" + i + ", self.wv" + i + ", self.wo" + i
            + ", self.w1_" + i + ", self.w2_" + i + ")\n";
        source += "    outputs[\"" + cacheKeys[static_cast<std::size_t>(layer)] + "\"] = cache" + i + "\n";
        source += "    outputs[\"" + positionKeys[static_cast<std::size_t>(layer)] + "\"] = position" + i + "\n";
    }
    return source + extraOutputs + "    return outputs\n";
}

std::int64_t writeTransformers(const std::filesystem::path& repository, std::mt19937& random)
{
    const Weights weights = transformerWeights(random);
    ScriptModelWriter::write(repository / Names::PocketTTS::condStepFile,
        transformerForward("    x = inputs[\"conditioning\"].reshape([1, 1024])\n",
            Synthesizer::CondStepKeys::cacheKeys, Synthesizer::CondStepKeys::positionKeys, ""),
        weights);
    // The first step's sequence is NaN: it starts from the BOS latent.
    ScriptModelWriter::write(repository / Names::PocketTTS::flowlmStepFile,
        transformerForward(R"(    sequence = inputs["sequence"].reshape([1, 32])
    sequence = torch.where(torch.isnan(sequence), inputs["bos_emb"].reshape([1, 32]), sequence)
    x = torch.matmul(sequence, self.w_in)
)",
            Synthesizer::FlowLMStepKeys::cacheKeys, Synthesizer::FlowLMStepKeys::positionKeys,
            "    outputs[\"input\"] = x.reshape([1, 1, 1024])\n"
            "    outputs[\"var_2582\"] = torch.matmul(x, self.w_eos).reshape([1]) * 0.0 - 10.0\n"),
        weights);
    return parameterCount(weights);
}

std::int64_t writeFlowDecoder(const std::filesystem::path& folder, std::mt19937& random)
{
    Weights weights;
    addRandom(weights, "f_in", { width + 32 + 2, flowWidth }, random);
    addRandom(weights, "f_0", { flowWidth, flowWidth }, random);
    addRandom(weights, "f_1", { flowWidth, flowWidth }, random);
    addRandom(weights, "f_2", { flowWidth, flowWidth }, random);
    addRandom(weights, "f_out", { flowWidth, 32 }, random);
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = torch.cat([inputs["transformer_out"], inputs["latent"], inputs["s"], inputs["t"]], 1)
    h = torch.relu(torch.matmul(x, self.f_in))
    h = torch.relu(torch.matmul(h, self.f_0))
    h = torch.relu(torch.matmul(h, self.f_1))
    h = torch.relu(torch.matmul(h, self.f_2))
    return {"velocity": torch.matmul(h, self.f_out)}
)",
        weights);
    return parameterCount(weights);
}

std::int64_t writeMimiDecoder(const std::filesystem::path& folder, std::mt19937& random)
{
    Weights weights;
    addRandom(weights, "m_in", { 32, mimiWidth }, random);
    for (int layer = 0; layer < 3; ++layer) {
        addRandom(weights, "m_" + std::to_string(layer), { mimiWidth, mimiWidth }, random);
    }
    addRandom(weights, "m_out", { mimiWidth, 1920 }, random);
    std::string source = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    h = torch.relu(torch.matmul(inputs["latent"], self.m_in))
    h = torch.relu(torch.matmul(h, self.m_0))
    h = torch.relu(torch.matmul(h, self.m_1))
    h = torch.relu(torch.matmul(h, self.m_2))
    outputs: Dict[str, Tensor] = {"var_821": torch.tanh(torch.matmul(h, self.m_out))}
)";
    for (const auto& [state, output] : Synthesizer::mimiStateMapping) {
        source += "    outputs[\"" + output + "\"] = inputs[\"" + state + "\"] + 0.0\n";
    }
    ScriptModelWriter::write(folder, source + "    return outputs\n", weights);
    return parameterCount(weights);
}

// Constants with a tokenizer of one piece per word of the paragraph (about
// as many tokens as the real tokenizer makes) and one per printable
// character, the Mimi state and a 125-frame voice of small values.
void writeData(const std::filesystem::path& repository)
{
    std::vector<Murmuro::SentencePieceProto::Piece> pieces { { "\u2581", -1.0f } };
    for (char character = '!'; character <= '~'; ++character) {
        pieces.push_back({ std::string(1, character), -1.0f });
    }
    std::size_t start = 0;
    while (start < paragraph.size()) {
        const std::size_t end = std::min(paragraph.find(' ', start), paragraph.size());
        pieces.push_back({ "\u2581" + paragraph.substr(start, end - start), -1.0f });
        start = end + 1;
    }
    Murmuro::testing::writeConstantsFolder(repository, Murmuro::testing::sentencePieceModel(pieces));
    Murmuro::testing::PocketTtsTestModels::writeMimiInitialState(
        repository, Murmuro::testing::PocketTtsTestModels::mimiStateValues());
    std::vector<float> prompt(125 * width);
    std::mt19937 random(125);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    for (float& value : prompt) {
        value = normal(random);
    }
    Murmuro::testing::writeFloats(repository / "constants_bin" / "alba_audio_prompt.bin", prompt);
}

std::shared_ptr<Murmuro::PocketTtsModelStore> loadedStore(const std::filesystem::path& repository)
{
    using Platform::ml::Model;
    auto store = std::make_shared<Murmuro::PocketTtsModelStore>();
    Murmuro::PocketTtsModelStore::Preloaded preloaded;
    preloaded.repository = repository;
    preloaded.condStep = Model::load(repository / Names::PocketTTS::condStepFile);
    preloaded.flowlmStep = Model::load(repository / Names::PocketTTS::flowlmStepFile);
    preloaded.flowDecoder = Model::load(repository / Names::PocketTTS::flowDecoderFile);
    preloaded.mimiDecoder = Model::load(repository / Names::PocketTTS::mimiDecoderFile);
    store->registerPreloaded(std::move(preloaded));
    return store;
}

std::filesystem::path scratchRepository(const std::string& name)
{
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())) / "pocket-tts";
}

struct Timed {
    double seconds = 0;
    Murmuro::PocketTtsSynthesisResult result;
};

Timed timedSynthesis(const std::string& text)
{
    const auto start = std::chrono::steady_clock::now();
    auto result = Synthesizer::synthesize(text, "alba", 0.7f, 1, true);
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), std::move(result) };
}

// Argument: intra-op threads.
void paragraphRealTimeFactor(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", std::to_string(state.range(0)));
    const auto repository = scratchRepository("pockettts-size-bench");
    std::mt19937 random(100);
    std::int64_t parameters = writeTransformers(repository, random);
    parameters += writeFlowDecoder(repository / Names::PocketTTS::flowDecoderFile, random);
    parameters += writeMimiDecoder(repository / Names::PocketTTS::mimiDecoderFile, random);
    writeData(repository);
    {
        auto store = loadedStore(repository);
        store->registerPreloaded(
            { std::nullopt, nullptr, nullptr, nullptr, nullptr, Murmuro::PocketTtsConstantsLoader::load(repository) });
        const Synthesizer::Context::Binding binding({ store });
        double seconds = 0;
        double audioSeconds = 0;
        for (auto _ : state) {
            const Timed timed = timedSynthesis(paragraph);
            seconds += timed.seconds;
            audioSeconds += static_cast<double>(timed.result.samples.size()) / 24000.0;
        }
        state.counters["real_time_factor"] = seconds / audioSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["anchor_kokoro_real_time_factor"] = anchorKokoroRealTimeFactor;
        state.counters["audio_seconds"] = audioSeconds / static_cast<double>(state.iterations());
        state.counters["parameters_millions"] = static_cast<double>(parameters) / 1e6;
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    std::filesystem::remove_all(repository.parent_path());
}

void frameOverhead(benchmark::State& state)
{
    const auto repository = scratchRepository("pockettts-overhead-bench");
    Murmuro::testing::PocketTtsTestModels::writeRepository(repository);
    Murmuro::testing::writeVoicePrompt(repository, "alba", width * 4);
    {
        auto store = loadedStore(repository);
        store->registerPreloaded(
            { std::nullopt, nullptr, nullptr, nullptr, nullptr, Murmuro::PocketTtsConstantsLoader::load(repository) });
        const Synthesizer::Context::Binding binding({ store });
        // Ten words: 150 frames, and the toy tokenizer keeps the prefill short.
        const std::string text = "abc abc abc abc abc abc abc abc abc abc";
        double seconds = 0;
        double frames = 0;
        for (auto _ : state) {
            const Timed timed = timedSynthesis(text);
            seconds += timed.seconds;
            frames += timed.result.frameCount;
        }
        state.counters["ms_per_frame"] = seconds / frames * 1000.0;
        state.counters["frame_ms"] = 80.0;
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    std::filesystem::remove_all(repository.parent_path());
}

void chunkPrefill(benchmark::State& state)
{
    Murmuro::testing::ScopedEnvironment environment;
    environment.set("CORVALE_ML_THREADS", "4");
    const auto repository = scratchRepository("pockettts-prefill-bench");
    std::mt19937 random(100);
    writeTransformers(repository, random);
    {
        const auto model = Platform::ml::Model::load(repository / Names::PocketTTS::condStepFile);
        std::normal_distribution<float> small(0.0f, 0.1f);
        std::vector<float> prompt(static_cast<std::size_t>(promptFrames * width));
        std::generate(prompt.begin(), prompt.end(), [&] { return small(random); });
        const Murmuro::PocketTtsVoiceData voice(std::move(prompt), promptFrames);
        std::vector<std::vector<float>> embeddings(chunkTokens, std::vector<float>(width));
        for (auto& embedding : embeddings) {
            std::generate(embedding.begin(), embedding.end(), [&] { return small(random); });
        }
        double seconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(Synthesizer::prefillKVCache(voice, embeddings, *model, {}));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const double steps = static_cast<double>(state.iterations()) * (promptFrames + chunkTokens);
        state.counters["ms_per_step"] = seconds / steps * 1000.0;
        state.counters["cache_mb_per_step"] = cacheBytesPerStep / 1e6;
        state.counters["threads"] = Platform::ml::ModelRuntime::threadCount();
    }
    std::filesystem::remove_all(repository.parent_path());
}

BENCHMARK(paragraphRealTimeFactor)->Arg(4)->Arg(1)->ArgName("threads")->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(chunkPrefill)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(frameOverhead)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

} // namespace

BENCHMARK_MAIN();
