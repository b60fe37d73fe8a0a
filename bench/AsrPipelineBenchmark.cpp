// The recogniser's own overhead per 15 s window, with models that cost
// nothing: copying the window into the pooled model array, building the model
// inputs, the decoder's loop over 188 frames, chunk reads and merging, text
// and timings, and priming both decoder states afterwards. "window_time" is
// seconds per window (target: under 2 ms).

#include "Murmuro/asr/AsrManager.h"

#include <benchmark/benchmark.h>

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
    explicit ConstantModel(std::shared_ptr<FeatureProvider> outputs) : outputs_(std::move(outputs)) {}
    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider&, const PredictionOptions&,
        const CancellationToken&) const override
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
    FrameJoint() : blank_(decision(kBlank)), token_(decision(100)) {}
    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input, const PredictionOptions&,
        const CancellationToken&) const override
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

} // namespace
