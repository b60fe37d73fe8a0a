// The Sortformer diarizer, `default` preset.
//
// wholeRecordingRealSize: processComplete of a 56.9 s clip through a
// random-weight TorchScript main model of the published size, about 118 M
// parameters: the convolutional pre-encoder (8x subsampling to 512 wide), a
// 17-layer 512-wide conformer encoder (two feed-forward halves, attention
// with a positional projection, a gated depthwise convolution) over the
// cache, FIFO and chunk frames, and an 18-layer 192-wide transformer with a
// sigmoid head, with its products' weights float32 or dynamically quantised
// int8 (as the transducer's int8 set). Each row runs in a child process:
// threads:1 on one thread, as the anchor; cores:4 on four CPUs with the
// runtime's thread policy. "real_time_factor" is compute time over audio
// time; "anchor_real_time_factor" is sherpa-onnx's published figure for int8
// Sortformer on a 56.9 s four-speaker clip, one thread: 0.055. The child
// writes its model to a temporary folder and removes it at the end.
//
// streamingOverhead: the diarizer's own work with a model that costs nothing
// (mel features, staging, the state update with its compressions and the
// timeline), as a steady-state real-time factor: 30 s fill the speaker cache
// first, then 60 s are streamed in 160 ms pieces.
//
// oneCompression: one speaker-cache compression of 188 + 31 frames.

#include "Murmuro/diarization/SortformerDiarizer.h"
#include "Murmuro/diarization/SortformerStateUpdater.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "RandomWeightModels.h"
#include "RealSizeRows.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>

namespace {

using Murmuro::SortformerConfig;
using Murmuro::SortformerDiarizer;
using Platform::ml::ScriptModelWriter;

// An argument of the form --sortformer-child=<variant> turns this process into a child that runs
// one real-size row and exits; main looks for it before any benchmark is registered or
// initialised.
constexpr const char* kChildFlag = "--sortformer-child";
// Denominator of the real-time factor; the clip is made this long so the figure compares with the
// anchor's clip.
constexpr double clipSeconds = 56.9;
constexpr double anchorRealTimeFactor = 0.055;
// The script hard-codes 512 (layer_norm, depthwise groups) and 192 (layer_norm), so changing a
// width here without editing kRealSizeSource gives weights whose shapes no longer fit the script.
constexpr int encoderLayers = 17;
constexpr int encoderWidth = 512;
constexpr int transformerLayers = 18;
constexpr int transformerWidth = 192;

// PRODUCT is torch.matmul over float32 weights [in, out], or the int8
// product over the same weights dynamically quantised.
const char* const kRealSizeSource = R"(
def attend(self, q: Tensor, k: Tensor, v: Tensor, heads: int) -> Tensor:
    frames = q.size(1)
    width = q.size(2)
    q = q.reshape([1, frames, heads, width // heads]).transpose(1, 2)
    k = k.reshape([1, frames, heads, width // heads]).transpose(1, 2)
    v = v.reshape([1, frames, heads, width // heads]).transpose(1, 2)
    weights = torch.softmax(torch.matmul(q, k.transpose(2, 3)) * (float(width // heads) ** -0.5), -1)
    return torch.matmul(weights, v).transpose(1, 2).reshape([1, frames, width])

def encoder_attention(self, x: Tensor, i: int) -> Tensor:
    parts = PRODUCT(x, self.att_qkv[i]).chunk(3, 2)
    mixed = self.attend(parts[0], parts[1] + PRODUCT(x, self.att_pos[i]), parts[2], 8)
    return PRODUCT(mixed, self.att_out[i])

def transformer_attention(self, x: Tensor, i: int) -> Tensor:
    parts = PRODUCT(x, self.tf_qkv[i]).chunk(3, 2)
    mixed = self.attend(parts[0], parts[1] + PRODUCT(x, self.tf_pos[i]), parts[2], 8)
    return PRODUCT(mixed, self.tf_out[i])

def feed_forward1(self, x: Tensor, i: int) -> Tensor:
    return PRODUCT(torch.relu(PRODUCT(x, self.ff1_in[i])), self.ff1_out[i])

def feed_forward2(self, x: Tensor, i: int) -> Tensor:
    return PRODUCT(torch.relu(PRODUCT(x, self.ff2_in[i])), self.ff2_out[i])

def transformer_feed_forward(self, x: Tensor, i: int) -> Tensor:
    return PRODUCT(torch.relu(PRODUCT(x, self.tf_in[i])), self.tf_ffout[i])

def convolution(self, x: Tensor, i: int) -> Tensor:
    parts = PRODUCT(x, self.conv_in[i]).chunk(2, 2)
    y = (parts[0] * torch.sigmoid(parts[1])).transpose(1, 2)
    y = torch.conv1d(y, self.conv_dw[i], None, [1], [4], [1], 512)
    y = y * torch.sigmoid(y)
    return PRODUCT(y.transpose(1, 2).contiguous(), self.conv_out[i])

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    length = int(inputs["chunk_lengths"].reshape([-1])[0])
    cached = int(inputs["spkcache_lengths"].reshape([-1])[0])
    queued = int(inputs["fifo_lengths"].reshape([-1])[0])
    x = inputs["chunk"][:, 0:length, :].unsqueeze(1)
    x = torch.relu(torch.conv2d(x, self.sub_conv, self.sub_bias, [2, 2], [1, 1], [1, 1], 1))
    x = torch.conv2d(x, self.sub_dw1, None, [2, 2], [1, 1], [1, 1], 256)
    x = torch.relu(torch.conv2d(x, self.sub_pw1, None, [1, 1], [0, 0], [1, 1], 1))
    x = torch.conv2d(x, self.sub_dw2, None, [2, 2], [1, 1], [1, 1], 256)
    x = torch.relu(torch.conv2d(x, self.sub_pw2, None, [1, 1], [0, 0], [1, 1], 1))
    frames = x.size(2)
    embeddings = PRODUCT(x.permute(0, 2, 1, 3).reshape([1, frames, 4096]), self.sub_out[0])
    h = torch.cat([inputs["spkcache"][:, 0:cached, :], inputs["fifo"][:, 0:queued, :], embeddings], 1)
    for i in range(ENCODER_LAYERS):
        h = h + 0.5 * self.feed_forward1(h, i)
        h = h + self.encoder_attention(h, i)
        h = h + self.convolution(h, i)
        h = h + 0.5 * self.feed_forward2(h, i)
        h = torch.layer_norm(h, [512])
    t = PRODUCT(h, self.projection[0])
    for i in range(TRANSFORMER_LAYERS):
        t = torch.layer_norm(t + self.transformer_attention(t, i), [192])
        t = torch.layer_norm(t + self.transformer_feed_forward(t, i), [192])
    preds = torch.sigmoid(PRODUCT(t, self.head[0]))
    return {"speaker_preds": preds, "chunk_pre_encoder_embs_out": embeddings,
        "chunk_pre_encoder_lengths_out": torch.tensor([frames]).int()}
)";

// The weights the source multiplies by (all of them but the convolutions').
const std::vector<std::string> kProducts = { "sub_out", "ff1_in", "ff1_out", "ff2_in", "ff2_out", "att_qkv", "att_pos",
    "att_out", "conv_in", "conv_out", "projection", "tf_qkv", "tf_pos", "tf_out", "tf_in", "tf_ffout", "head" };

std::string realSizeSource(bool int8)
{
    // withNumbers fills the ENCODER_LAYERS and TRANSFORMER_LAYERS placeholders in the loop bounds
    // with the layer counts above.
    std::string source = withNumbers(
        kRealSizeSource, { { "ENCODER_LAYERS", encoderLayers }, { "TRANSFORMER_LAYERS", transformerLayers } });
    const std::string product = int8 ? "quantized.linear_dynamic" : "torch.matmul";
    // Replacing only the 7 letters of "PRODUCT" keeps its "(", so "PRODUCT(x, w)" becomes
    // "torch.matmul(x, w)" or "quantized.linear_dynamic(x, w)"; the search restarts at the
    // replacement, which has no "PRODUCT(" in it, so the loop ends.
    for (auto at = source.find("PRODUCT("); at != std::string::npos; at = source.find("PRODUCT(", at)) {
        source.replace(at, 7, product);
    }
    return source;
}

// Writes the model, its products' weights float32 or int8; returns its parameter count.
std::int64_t writeRealSizeModel(const std::filesystem::path& folder, bool int8)
{
    // A fixed seed makes every run and both variants write the same weights.
    std::mt19937 random(118);
    std::map<std::string, ScriptModelWriter::FloatTensor> weights;
    const auto add = [&](const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn) {
        weights[name] = randomWeights(std::move(shape), fanIn, random);
    };
    // Pre-encoder: the two depthwise kernels are [256, 1, 3, 3] because forward convolves them
    // with 256 groups.
    add("sub_conv", { 256, 1, 3, 3 }, 9);
    add("sub_bias", { 256 }, 9);
    add("sub_dw1", { 256, 1, 3, 3 }, 9);
    add("sub_pw1", { 256, 256, 1, 1 }, 256);
    add("sub_dw2", { 256, 1, 3, 3 }, 9);
    add("sub_pw2", { 256, 256, 1, 1 }, 256);
    // 4096 must equal the 256 channels times the frequency bins left after the three stride-2
    // convolutions, as forward reshapes to [1, frames, 4096] before this product.
    add("sub_out", { 1, 4096, encoderWidth }, 4096);
    const std::int64_t e = encoderLayers;
    const std::int64_t w = encoderWidth;
    // Each feed-forward half widens to 4w (2048) and back to w.
    for (const std::string half : { "ff1", "ff2" }) {
        add(half + "_in", { e, w, 4 * w }, w);
        add(half + "_out", { e, 4 * w, w }, 4 * w);
    }
    // Per-layer weights are stacked on a leading dimension of e, which the script indexes as
    // self.att_qkv[i].
    add("att_qkv", { e, w, 3 * w }, w);
    add("att_pos", { e, w, w }, w);
    add("att_out", { e, w, w }, w);
    add("conv_in", { e, w, 2 * w }, w);
    // A kernel of 9 with the script's padding of 4 keeps the frame count unchanged through the
    // depthwise convolution.
    add("conv_dw", { e, w, 1, 9 }, 9);
    add("conv_out", { e, w, w }, w);
    // Leading dimension 1 because forward indexes projection[0], like sub_out[0] and head[0].
    add("projection", { 1, w, transformerWidth }, w);
    const std::int64_t t = transformerLayers;
    const std::int64_t n = transformerWidth;
    add("tf_qkv", { t, n, 3 * n }, n);
    add("tf_pos", { t, n, n }, n);
    add("tf_out", { t, n, n }, n);
    add("tf_in", { t, n, 4 * n }, n);
    add("tf_ffout", { t, 4 * n, n }, 4 * n);
    // Four output columns, one per sigmoid in speaker_preds.
    add("head", { 1, n, 4 }, n);
    // Counted before the int8 split, so both variants report the same parameter count.
    const std::int64_t parameters = parameterCount(weights);
    std::map<std::string, ScriptModelWriter::FloatTensor> quantised;
    // In int8 every weight named in kProducts moves to the quantised map; convolution weights and
    // sub_bias stay float32.
    if (int8) {
        for (const std::string& name : kProducts) {
            // Moving then erasing keeps each name in exactly one of the two maps.
            quantised[name] = std::move(weights.at(name));
            weights.erase(name);
        }
    }
    ScriptModelWriter::write(folder, realSizeSource(int8), weights, {}, {}, quantised);
    return parameters;
}

std::vector<float> clip()
{
    // Both variants and both thread rows process this same synthetic clip of clipSeconds.
    return Murmuro::testing::DiarizerTestModels::alternatingVoices(clipSeconds, 2.0, 0.5);
}

// One real-size row in this process, whose thread count the parent chose
// (the runtime fixes it once per process): prints "result key=value ...".
int runRealSizeChild(const std::string& variant)
{
    // The model goes inside a pid-named directory so concurrent children cannot collide, and that
    // whole directory is what gets removed afterwards.
    const auto folder = std::filesystem::temp_directory_path() / ("sortformer-bench-" + std::to_string(::getpid()))
        / "SortformerV2.mlmodelc";
    const std::int64_t parameters = writeRealSizeModel(folder, variant == "int8");
    double seconds = 0;
    {
        SortformerDiarizer diarizer;
        diarizer.initialize(folder);
        const std::vector<float> audio = clip();
        // Only processComplete is timed; writing the model, initialize and building the clip are
        // not.
        const auto start = std::chrono::steady_clock::now();
        auto timeline = diarizer.processComplete(audio);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(timeline);
    }
    std::filesystem::remove_all(folder.parent_path());
    // The parent parses this line with resultFields; threads is the runtime's own prediction
    // thread count, not the requested one.
    std::printf("result seconds=%f parameters=%lld threads=%d\n", seconds, static_cast<long long>(parameters),
        Platform::ml::ModelRuntime::predictionThreads());
    return 0;
}

// `cores` 0: one thread, as the anchor; else pinned to that many CPUs with
// the runtime's thread policy.
void wholeRecordingRealSize(benchmark::State& state, const std::string& variant, int cores)
{
    // The variant travels to the child through kChildFlag, which main turns back into
    // runRealSizeChild.
    const std::string arguments = std::string(kChildFlag) + "=" + variant;
    for (auto _ : state) {
        // Anchor rows use runChild with one thread, whose string result is wrapped to match
        // runPinnedChild, which yields nullopt when the machine has too few CPUs.
        const auto output = cores == 0 ? std::optional(RealSizeRows::runChild(1, arguments))
                                       : RealSizeRows::runPinnedChild(cores, "", arguments);
        const auto fields = output ? RealSizeRows::resultFields(*output) : std::nullopt;
        // No fields means either no child ran or its output lacked a result line; the row is
        // skipped with the child's output or the CPU message.
        if (!fields) {
            state.SkipWithError(output ? ("the run failed: " + *output).c_str() : "too few CPUs for the row");
            return;
        }
        const double seconds = std::stod(fields->at("seconds"));
        // Manual time is the child's own measurement, so process start-up and model writing are
        // excluded.
        state.SetIterationTime(seconds);
        // For example, 3.13 s of compute over 56.9 s of audio gives 0.055, level with the anchor.
        state.counters["real_time_factor"] = seconds / clipSeconds;
        state.counters["anchor_real_time_factor"] = anchorRealTimeFactor;
        state.counters["parameters_millions"] = std::stod(fields->at("parameters")) / 1e6;
        state.counters["threads"] = std::stod(fields->at("threads"));
    }
}

// Answers every call with outputs of the right shapes and no arithmetic.
std::shared_ptr<Murmuro::testing::ScriptedModel> freeModel()
{
    using Murmuro::testing::ScriptedModel;
    using Platform::ml::DataType;
    using Platform::ml::FeatureValue;
    return std::make_shared<ScriptedModel>([](const Platform::ml::FeatureProvider& input) {
        const auto length = static_cast<std::int64_t>(ScriptedModel::inputValue(input, "chunk_lengths"));
        const auto cached = static_cast<std::int64_t>(ScriptedModel::inputValue(input, "spkcache_lengths"));
        const auto queued = static_cast<std::int64_t>(ScriptedModel::inputValue(input, "fifo_lengths"));
        // Rounds up like the 8x subsampling: a chunk of 100 feature frames gives 13 encoder
        // frames.
        const std::int64_t frames = (length + 7) / 8;
        // Predictions cover cache, FIFO and chunk frames together, as the real model's output does
        // after its concatenation.
        Platform::ml::MultiArray preds({ 1, cached + queued + frames, 4 }, DataType::float32);
        auto* values = static_cast<float*>(preds.dataPointer());
        for (std::int64_t frame = 0; frame < cached + queued + frames; ++frame) {
            // frame / 25 % 2 sets column 0 for frames 0 to 24, column 1 for 25 to 49 and so on, so
            // two speakers alternate every 25 frames.
            values[frame * 4 + frame / 25 % 2] = 0.9f;
        }
        return Platform::ml::FeatureMap {
            { "speaker_preds", FeatureValue::withMultiArray(preds) },
            { "chunk_pre_encoder_embs_out",
                FeatureValue::withMultiArray(Platform::ml::MultiArray({ 1, frames, 512 }, DataType::float32)) },
            { "chunk_pre_encoder_lengths_out",
                FeatureValue::withMultiArray(
                    ScriptedModel::filledArray({ 1 }, static_cast<double>(frames), DataType::int32)) },
        };
    });
}

void streamingOverhead(benchmark::State& state)
{
    // 90 s of audio: the first 30 s warm up, the remaining 60 s are measured.
    const std::vector<float> audio = Murmuro::testing::DiarizerTestModels::alternatingVoices(90.0, 2.0, 0.0);
    // Sample counts assume 16 kHz: 480,000 samples is 30 s, and a piece of 2560 samples is 160 ms.
    const std::size_t warmUp = 30 * 16000;
    constexpr std::size_t piece = 2560;
    double seconds = 0;
    for (auto _ : state) {
        // Building, initialising and warming the diarizer are excluded from the framework's time;
        // the counter uses only the steady_clock span below.
        state.PauseTiming();
        SortformerDiarizer diarizer;
        diarizer.initialize(Murmuro::SortformerModels(SortformerConfig::defaultConfig(), freeModel(), 0));
        diarizer.processSamples(std::span<const float>(audio).first(warmUp));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The last piece is cut with min when the stream does not divide evenly; here 960,000
        // samples make exactly 375 pieces.
        for (std::size_t at = warmUp; at < audio.size(); at += piece) {
            benchmark::DoNotOptimize(
                diarizer.processSamples(std::span<const float>(audio).subspan(at, std::min(piece, audio.size() - at))));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // (1,440,000 − 480,000) / 16000 = 60 seconds streamed per iteration.
    const double streamedSeconds = static_cast<double>(audio.size() - warmUp) / 16000.0;
    // Average seconds per iteration over 60 s: 0.6 s of work would give 0.01.
    state.counters["real_time_factor"] = seconds / static_cast<double>(state.iterations()) / streamedSeconds;
}

void oneCompression(benchmark::State& state)
{
    const SortformerConfig& config = SortformerConfig::defaultConfig();
    const Murmuro::SortformerStateUpdater updater(config);
    Murmuro::SortformerStreamingState full(config);
    std::mt19937 random(219);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    // A cache holding its full length plus one update period's frames, the state in which a
    // compression is due.
    const std::int64_t frames = config.spkcacheLen + config.spkcacheUpdatePeriod;
    // Each cached frame is a 512-wide embedding with four prediction values, filled uniformly in
    // [0, 1) from a fixed seed.
    full.spkcache.resize(static_cast<std::size_t>(frames * 512));
    for (float& value : full.spkcache) {
        value = uniform(random);
    }
    full.spkcacheLength = frames;
    full.spkcachePreds = std::vector<float>(static_cast<std::size_t>(frames * 4));
    for (float& value : *full.spkcachePreds) {
        value = uniform(random);
    }
    for (auto _ : state) {
        // compressSpkcache changes the state, so every iteration works on a fresh copy, made
        // outside the timed span.
        Murmuro::SortformerStreamingState cache = full;
        const auto start = std::chrono::steady_clock::now();
        updater.compressSpkcache(cache);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(cache);
    }
}

// Three iterations, each streaming a full 60 s.
BENCHMARK(streamingOverhead)->Unit(benchmark::kMillisecond)->Iterations(3);
// Reported time is what SetIterationTime records, excluding the state copy.
BENCHMARK(oneCompression)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // A child argument anywhere ends the scan and runs that row alone; every other argument is
    // passed on to the benchmark library.
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with(std::string(kChildFlag) + "=")) {
            return runRealSizeChild(argument.substr(std::string(kChildFlag).size() + 1));
        }
        arguments.push_back(argv[i]);
    }
    // Four rows: fp32 and int8, each on one thread and on four pinned CPUs; one iteration each,
    // since every iteration starts a child process.
    for (const std::string variant : { "fp32", "int8" }) {
        for (const int cores : { 0, 4 }) {
            const std::string name = "wholeRecordingRealSize/" + variant
                + (cores == 0 ? std::string("/threads:1") : "/cores:" + std::to_string(cores));
            benchmark::RegisterBenchmark(name.c_str(),
                [variant, cores](benchmark::State& state) { wholeRecordingRealSize(state, variant, cores); })
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->UseManualTime();
        }
    }
    // Initialize may remove the flags it consumes, so it gets a mutable count over the copied
    // argument list.
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
