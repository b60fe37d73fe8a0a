// The recogniser's own overhead per 15 s window, with models that cost
// nothing: copying the window into the pooled model array, building the model
// inputs, the decoder's loop over 188 frames, chunk reads and merging, text
// and timings, and priming both decoder states afterwards. "window_time" is
// seconds per window (target: under 2 ms).
//
// The "runtime" rows give the same answers from tiny TorchScript models
// loaded through the model runtime, so the difference is the runtime's own
// cost per call (about 215 calls a window: preprocessor, encoder, the joint
// per frame and the decoder per token), for a joint called whole per frame
// and for one taken apart into its projections. The models are written to a
// temporary folder at start.

#include "Murmuro/asr/AsrManager.h"
#include "Platform/Uuid.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using Murmuro::AsrManager;
using Murmuro::AsrModels;
using Murmuro::AudioSource;
using Platform::CancellationToken;
using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Platform::ml::PredictionOptions;

constexpr int kFrames = 188;
constexpr int kBlank = 8192;
constexpr int kWindowSamples = 240000;

MultiArray filled(const MultiArray::Shape& shape, DataType type, double value)
{
    MultiArray array(shape, type);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
    return array;
}

std::shared_ptr<FeatureProvider> provider(Platform::ml::FeatureMap features)
{
    return std::make_shared<DictionaryFeatureProvider>(std::move(features));
}

// Answers every prediction with the same prebuilt outputs.
class ConstantModel final : public Platform::ml::Model {
public:
    explicit ConstantModel(std::shared_ptr<FeatureProvider> outputs)
        : outputs_(std::move(outputs))
    {
    }
    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider&, const PredictionOptions&, const CancellationToken&) const override
    {
        return outputs_;
    }

private:
    std::shared_ptr<FeatureProvider> outputs_;
    Platform::ml::ModelConfiguration configuration_;
};

// Speaks token 100 on frames whose encoder value is 1, blank elsewhere; one
// frame on either way.
class FrameJoint final : public Platform::ml::Model {
public:
    FrameJoint()
        : blank_(decision(kBlank))
        , token_(decision(100))
    {
    }
    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider& input, const PredictionOptions&, const CancellationToken&) const override
    {
        const MultiArray step = input.featureValue("encoder_step")->multiArrayValue();
        const float value = *static_cast<const float*>(step.dataPointer());
        return value == 1.0f ? token_ : blank_;
    }

private:
    static std::shared_ptr<FeatureProvider> decision(int token)
    {
        return provider({
            { "token_id", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, DataType::int32, token)) },
            { "token_prob", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, DataType::float32, 0.9)) },
            { "duration", FeatureValue::withMultiArray(filled({ 1, 1, 1 }, DataType::int32, 1)) },
        });
    }

    std::shared_ptr<FeatureProvider> blank_;
    std::shared_ptr<FeatureProvider> token_;
    Platform::ml::ModelConfiguration configuration_;
};

// `speaking`: a token on every eighth frame (about 3 per second), so the
// decoder model runs for emissions too.
AsrModels freeModels(bool speaking)
{
    MultiArray encoder({ 1, 1024, kFrames }, DataType::float32);
    auto* data = static_cast<float*>(encoder.dataPointer());
    for (int h = 0; h < 1024; ++h) {
        for (int t = 0; t < kFrames; ++t) {
            data[h * kFrames + t] = speaking && t % 8 == 4 ? 1.0f : 0.0f;
        }
    }
    AsrModels models;
    models.preprocessor = std::make_shared<ConstantModel>(provider({
        { "mel", FeatureValue::withMultiArray(MultiArray({ 1, 128, 1501 }, DataType::float32)) },
        { "mel_length", FeatureValue::withMultiArray(filled({ 1 }, DataType::int32, 1501)) },
    }));
    models.encoder = std::make_shared<ConstantModel>(provider({
        { "encoder", FeatureValue::withMultiArray(encoder) },
        { "encoder_length", FeatureValue::withMultiArray(filled({ 1 }, DataType::int32, kFrames)) },
    }));
    // No state outputs: the state arrays are left as they are.
    models.decoder = std::make_shared<ConstantModel>(provider({
        { "decoder", FeatureValue::withMultiArray(filled({ 1, 640, 1 }, DataType::float32, 0.5)) },
    }));
    models.joint = std::make_shared<FrameJoint>();
    models.vocabulary = { { 100, "\u2581word" } };
    return models;
}

// The same answers as freeModels(true), computed by TorchScript modules.
const char* const kPreprocessorSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"mel": torch.zeros([1, 128, 1501]), "mel_length": torch.full([1], 1501, dtype=3)}
)";

const char* const kEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"encoder": self.frames, "encoder_length": torch.full([1], 188, dtype=3)}
)";

const char* const kDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"decoder": torch.full([1, 640, 1], 0.5), "h_out": inputs["h_in"], "c_out": inputs["c_in"]}
)";

const char* const kJointSource = R"(
def decision(self, value: Tensor) -> Dict[str, Tensor]:
    token = torch.where(value == 1.0, torch.full_like(value, 100.0), torch.full_like(value, 8192.0))
    return {"token_id": token.reshape([1, 1, 1]).int(), "token_prob": torch.full([1, 1, 1], 0.9),
            "duration": torch.ones([1, 1, 1], dtype=3)}

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return self.decision(inputs["encoder_step"][0, 0, 0])
)";

const char* const kJointFunctionsSource = R"(
def project_encoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"encoder_projection": inputs["encoder_frames"][:, :, :640]}

def project_decoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"decoder_projection": inputs["decoder_step"].reshape([1, 1, 640])}

def decide(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return self.decision(inputs["encoder_projection_step"][0, 0, 0])
)";

class RuntimeModels {
public:
    RuntimeModels()
    {
        using Platform::ml::ScriptModelWriter;
        ScriptModelWriter::FloatTensor frames { { 1, 1024, kFrames }, std::vector<float>(1024 * kFrames) };
        for (int h = 0; h < 1024; ++h) {
            for (int t = 0; t < kFrames; ++t) {
                frames.values[static_cast<std::size_t>(h * kFrames + t)] = t % 8 == 4 ? 1.0f : 0.0f;
            }
        }
        ScriptModelWriter::write(root_ / "Preprocessor.mlmodelc", kPreprocessorSource);
        ScriptModelWriter::write(root_ / "Encoder.mlmodelc", kEncoderSource, { { "frames", frames } });
        ScriptModelWriter::write(root_ / "Decoder.mlmodelc", kDecoderSource);
        ScriptModelWriter::write(root_ / "Whole.mlmodelc", kJointSource);
        ScriptModelWriter::write(root_ / "Apart.mlmodelc", std::string(kJointSource) + kJointFunctionsSource);
    }
    ~RuntimeModels() { std::filesystem::remove_all(root_); }

    AsrModels load(bool jointTakenApart) const
    {
        using Platform::ml::Model;
        AsrModels models;
        models.preprocessor = Model::load(root_ / "Preprocessor.mlmodelc");
        models.encoder = Model::load(root_ / "Encoder.mlmodelc");
        models.decoder = Model::load(root_ / "Decoder.mlmodelc");
        models.joint = Model::load(root_ / (jointTakenApart ? "Apart.mlmodelc" : "Whole.mlmodelc"));
        models.vocabulary = { { 100, "\u2581word" } };
        return models;
    }

private:
    const std::filesystem::path root_
        = std::filesystem::temp_directory_path() / ("corvale-asr-bench-" + Platform::Uuid::random().uuidString());
};

void reportWindows(benchmark::State& state, int windowsPerIteration)
{
    state.counters["window_time"] = benchmark::Counter(static_cast<double>(windowsPerIteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OneWindow(benchmark::State& state)
{
    AsrManager manager;
    manager.initialize(freeModels(state.range(0) != 0));
    const std::vector<float> samples(kWindowSamples, 0.01f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.transcribe(samples, AudioSource::microphone));
    }
    reportWindows(state, 1);
}
BENCHMARK(BM_OneWindow)->ArgName("speaking")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 60 s: five chunk windows read from memory, merged, with progress reports.
void BM_SixtySeconds(benchmark::State& state)
{
    AsrManager manager;
    manager.initialize(freeModels(true));
    const std::vector<float> samples(960000, 0.01f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.transcribe(samples, AudioSource::microphone));
    }
    reportWindows(state, 5);
}
BENCHMARK(BM_SixtySeconds)->Unit(benchmark::kMicrosecond);

void BM_LiveWindow(benchmark::State& state)
{
    AsrManager manager;
    manager.initialize(freeModels(true));
    const std::vector<float> samples(kWindowSamples, 0.01f);
    const std::vector<int> previous { 100, 100, 100 };
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.transcribeStreamingChunk(samples, AudioSource::microphone, previous, false));
    }
    reportWindows(state, 1);
}
BENCHMARK(BM_LiveWindow)->Unit(benchmark::kMicrosecond);

void BM_OneWindowThroughTheRuntime(benchmark::State& state)
{
    static const RuntimeModels files;
    AsrManager manager;
    manager.initialize(files.load(state.range(0) != 0));
    const std::vector<float> samples(kWindowSamples, 0.01f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.transcribe(samples, AudioSource::microphone));
    }
    reportWindows(state, 1);
}
BENCHMARK(BM_OneWindowThroughTheRuntime)->ArgName("joint_taken_apart")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
