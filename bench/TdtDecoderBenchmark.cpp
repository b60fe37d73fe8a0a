// The greedy transducer loop with models that cost nothing, so the figure is
// the decoder's own overhead per joint evaluation. "joint_steps" is joint
// evaluations per second (target: 50,000 or more on one core);
// "allocations_per_joint_step" counts heap allocations made while decoding
// blank frames, which must stay 0: a window's working arrays are made once.

#include "Murmuro/asr/TdtDecoderV3.h"
#include "HeapAllocationCount.h"

#include <benchmark/benchmark.h>

namespace {

using Platform::CancellationToken;
using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Platform::ml::PredictionOptions;

constexpr int kFrames = 188;
constexpr int kBlank = 8192;

// Always the same output array; the state arrays are left as they are.
class ConstantDecoder final : public Platform::ml::Model {
public:
    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }

    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider&, const PredictionOptions&, const CancellationToken&) const override
    {
        return outputs_;
    }

private:
    Platform::ml::ModelConfiguration configuration_;
    std::shared_ptr<FeatureProvider> outputs_ = std::make_shared<DictionaryFeatureProvider>(Platform::ml::FeatureMap {
        { "decoder", FeatureValue::withMultiArray(MultiArray({ 1, 640, 1 }, DataType::float32)) } });
};

// Answers blank (duration class 1) except on every `tokenEvery`-th frame,
// writing into the decoder's backings. The answer provider is rebuilt only
// when the backings change, that is once per window.
class TrivialJoint final : public Platform::ml::Model {
public:
    explicit TrivialJoint(int tokenEvery)
        : tokenEvery_(tokenEvery)
    {
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }

    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider& input, const PredictionOptions& options, const CancellationToken&) const override
    {
        const MultiArray& tokenId = options.outputBackings.at(kTokenId);
        if (tokenId.dataPointer() != backingData_) {
            rebuild(options);
        }
        const int frame = static_cast<int>(input.featureValue(kEncoderStep)->multiArrayValue().value(0));
        const bool speaks = tokenEvery_ > 0 && frame % tokenEvery_ == tokenEvery_ - 1;
        static_cast<std::int32_t*>(tokenId.dataPointer())[0] = speaks ? 100 + frame % 50 : kBlank;
        static_cast<float*>(options.outputBackings.at(kTokenProb).dataPointer())[0] = 0.9f;
        static_cast<std::int32_t*>(options.outputBackings.at(kDuration).dataPointer())[0] = 1;
        return outputs_;
    }

private:
    void rebuild(const PredictionOptions& options) const
    {
        Platform::ml::FeatureMap features;
        for (const auto& [name, backing] : options.outputBackings) {
            features.emplace(name, FeatureValue::withMultiArray(backing));
        }
        outputs_ = std::make_shared<DictionaryFeatureProvider>(std::move(features));
        backingData_ = options.outputBackings.at(kTokenId).dataPointer();
    }

    inline static const std::string kTokenId = "token_id";
    inline static const std::string kTokenProb = "token_prob";
    inline static const std::string kDuration = "duration";
    inline static const std::string kEncoderStep = "encoder_step";

    int tokenEvery_;
    Platform::ml::ModelConfiguration configuration_;
    mutable std::shared_ptr<FeatureProvider> outputs_;
    mutable const void* backingData_ = nullptr;
};

MultiArray frameIndexedEncoderOutput(int frames)
{
    MultiArray output({ 1, 1024, frames }, DataType::float32);
    for (int i = 0; i < frames; ++i) {
        output.setValue({ 0, 0, i }, i);
    }
    return output;
}

std::int64_t allocationsOfOneDecode(const Murmuro::TdtDecoderV3& decoder, const MultiArray& encoderOutput, int frames,
    const ConstantDecoder& decoderModel, const TrivialJoint& joint, Murmuro::TdtDecoderState& state)
{
    state.reset();
    const std::int64_t before = bench::heapAllocationCount();
    benchmark::DoNotOptimize(
        decoder.decodeWithTimings(encoderOutput, frames, frames, decoderModel, joint, state, 0, false, 0));
    return bench::heapAllocationCount() - before;
}

// Arg: a token every n frames (0: a window of blanks).
void BM_TdtDecoderWindow(benchmark::State& state)
{
    const int tokenEvery = static_cast<int>(state.range(0));
    const Murmuro::TdtDecoderV3 decoder(Murmuro::ASRConfig::defaultConfig());
    const ConstantDecoder decoderModel;
    const TrivialJoint joint(tokenEvery);
    const MultiArray encoderOutput = frameIndexedEncoderOutput(kFrames);
    Murmuro::TdtDecoderState decoderState;

    // Blank frames cost nothing on the heap: a long and a short window of
    // blanks allocate the same.
    const TrivialJoint silentJoint(0);
    const std::int64_t longWindow
        = allocationsOfOneDecode(decoder, encoderOutput, kFrames, decoderModel, silentJoint, decoderState);
    const std::int64_t shortWindow
        = allocationsOfOneDecode(decoder, encoderOutput, kFrames / 2, decoderModel, silentJoint, decoderState);

    std::int64_t steps = 0;
    for (auto _ : state) {
        decoderState.reset();
        const auto hypothesis = decoder.decodeWithTimings(
            encoderOutput, kFrames, kFrames, decoderModel, joint, decoderState, 0, false, 0);
        benchmark::DoNotOptimize(hypothesis.ySequence.data());
        steps += kFrames;
    }
    state.counters["joint_steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["allocations_per_joint_step"]
        = static_cast<double>(longWindow - shortWindow) / static_cast<double>(kFrames - kFrames / 2);
}

BENCHMARK(BM_TdtDecoderWindow)->Arg(0)->Arg(8)->Arg(3);

} // namespace
