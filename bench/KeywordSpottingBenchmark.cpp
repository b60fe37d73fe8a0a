// Keyword spotting without model time: 60 s of audio (five overlapping 15-s
// windows) against 500 terms of 3 to 8 CTC tokens. The two models are
// scripted and hand back a ready encoder output of 188 frames x 1,025
// classes per window, so the figure is the spotter's own work on one core:
// log-softmax of every frame, trimming and stitching the windows, and one
// keyword search per term over the 752 stitched frames.

#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/vocabulary/StagedCtcKeywordSpotter.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using Murmuro::testing::ScriptedModel;
using Platform::ml::DataType;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

constexpr std::int64_t kFrames = 188;
constexpr std::int64_t kClasses = 1025;
constexpr int kTerms = 500;
constexpr std::size_t kSamples = 60 * 16000;

MultiArray encoderOutput(std::mt19937& random)
{
    MultiArray head({ 1, kFrames, kClasses }, DataType::float32);
    std::normal_distribution<float> logit(0.0f, 3.0f);
    auto* data = static_cast<float*>(head.dataPointer());
    for (std::int64_t i = 0; i < kFrames * kClasses; ++i) {
        data[i] = logit(random);
    }
    return head;
}

Murmuro::CustomVocabularyContext vocabulary(std::mt19937& random)
{
    std::uniform_int_distribution<int> length(3, 8);
    std::uniform_int_distribution<int> token(0, static_cast<int>(kClasses) - 2);
    Murmuro::CustomVocabularyContext context { {}, 0.5f, -12.0f, 0.52f, 0.54f, 3 };
    for (int term = 0; term < kTerms; ++term) {
        std::vector<int> ids(static_cast<std::size_t>(length(random)));
        for (int& id : ids) {
            id = token(random);
        }
        context.terms.push_back(Murmuro::CustomVocabularyTerm::make(
            "term" + std::to_string(term), std::nullopt, std::nullopt, std::nullopt, ids));
    }
    return context;
}

void spotSixtySecondsAgainstFiveHundredTerms(benchmark::State& state)
{
    std::mt19937 random(45);
    const MultiArray head = encoderOutput(random);
    const MultiArray mel = ScriptedModel::filledArray({ 1, 80, kFrames * 8 }, 0.0);
    const MultiArray melLength = ScriptedModel::filledArray({ 1 }, static_cast<double>(kFrames * 8), DataType::int32);
    Murmuro::CtcModels models { std::make_shared<ScriptedModel>([&](const auto&) {
                                   return Platform::ml::FeatureMap { { "melspectrogram_features",
                                                                         FeatureValue::withMultiArray(mel) },
                                       { "mel_length", FeatureValue::withMultiArray(melLength) } };
                               }),
        std::make_shared<ScriptedModel>([&](const auto&) {
            return Platform::ml::FeatureMap { { "ctc_head_raw_output", FeatureValue::withMultiArray(head) } };
        }),
        {}, {}, Murmuro::CtcModelVariant::ctc110m };
    const Murmuro::StagedCtcKeywordSpotter spotter(models, static_cast<int>(kClasses) - 1);
    const auto terms = vocabulary(random);
    const std::vector<float> audio(kSamples, 0.0f);
    std::size_t frames = 0;
    for (auto _ : state) {
        const auto result = spotter.spotKeywordsWithLogProbs(audio, terms, std::nullopt, {});
        frames = result.logProbs.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["stitched_frames"] = static_cast<double>(frames);
    state.counters["audio_seconds_per_second"]
        = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(spotSixtySecondsAgainstFiveHundredTerms)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
