/*
 * Tests single steps of the PocketTTS synthesizer: the empty key-value cache state, and the
 * prefill that feeds voice frames and then text token embeddings through the conditioning model.
 * They also cover flow language model steps one at a time and flow decoding of a latent frame from
 * noise. Most cases use ScriptedModel, whose prediction lambda can record inputs, return chosen
 * outputs and count calls. A few use small test models written once per suite and loaded by name.
 * Noise comes from ScriptedRandomNumberGenerator, which returns scripted raw values before its
 * seeded sequence, so the results are reproducible.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/ScriptedRandomNumberGenerator.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using Murmuro::PocketTTSError;
using Murmuro::PocketTtsVoiceData;
using Murmuro::testing::PocketTtsTestModels;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::ScriptedRandomNumberGenerator;
using Murmuro::testing::SystemLogRecorder;
using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Synthesizer = Murmuro::PocketTtsSynthesizer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Wraps a constant-filled array as a feature value, the form that model outputs take.
FeatureValue filled(const MultiArray::Shape& shape, double value)
{
    return FeatureValue::withMultiArray(ScriptedModel::filledArray(shape, value));
}

// Writes the values by flat index into a float32 array, so values[0] lands at the first element of
// the innermost dimension.
MultiArray tensorOf(const MultiArray::Shape& shape, const std::vector<float>& values)
{
    MultiArray array(shape, DataType::float32);
    for (std::size_t index = 0; index < values.size(); ++index) {
        array.setValue(static_cast<std::int64_t>(index), values[index]);
    }
    return array;
}

// For example, ramp(4, 0.5f) gives 0, 0.5, 1, 1.5.
std::vector<float> ramp(std::size_t count, float step)
{
    std::vector<float> values(count);
    for (std::size_t index = 0; index < count; ++index) {
        values[index] = static_cast<float>(index) * step;
    }
    return values;
}

// Small stand-ins for the cache outputs: the steps never look inside them.
FeatureMap kvOutputs(const std::array<std::string, 6>& cacheKeys, const std::array<std::string, 6>& positionKeys)
{
    // Layer L's cache output holds L, so layers can be told apart, and every position output holds
    // 1.
    FeatureMap outputs;
    for (std::size_t layer = 0; layer < 6; ++layer) {
        outputs.insert_or_assign(cacheKeys[layer], filled({ 1 }, static_cast<double>(layer)));
        outputs.insert_or_assign(positionKeys[layer], filled({ 1 }, 1.0));
    }
    return outputs;
}

FeatureMap flowLMOutputs()
{
    // Adds the transformer output "input" (1024 values of 0.5) and the EOS logit under var_2582
    // (-2.5) to the flow LM step's cache and position outputs.
    FeatureMap outputs = kvOutputs(Synthesizer::FlowLMStepKeys::cacheKeys, Synthesizer::FlowLMStepKeys::positionKeys);
    outputs.insert_or_assign("input", filled({ 1, 1, 1024 }, 0.5));
    outputs.insert_or_assign("var_2582", filled({ 1 }, -2.5));
    return outputs;
}

class PocketTtsSynthesizerStepsTests : public ::testing::Test {
protected:
    // Written once for the whole suite.
    static std::shared_ptr<Platform::ml::Model> load(const std::string& name)
    {
        // Function-local statics: the models are written on the first call only, and each call
        // then loads the named model.
        static const ScratchDirectory models;
        [[maybe_unused]] static const bool written = [] {
            PocketTtsTestModels::writeCondStep(models / "cond_step.mlmodelc");
            PocketTtsTestModels::writeFlowLMStep(models / "flowlm_step.mlmodelc", 5);
            PocketTtsTestModels::writeFlowDecoder(models / "flow_decoder.mlmodelc");
            return true;
        }();
        return Platform::ml::Model::load(models / name);
    }
};

TEST_F(PocketTtsSynthesizerStepsTests, EmptyStateHoldsSixZeroedCachesOfTheirOwnAndZeroPositions)
{
    // Six layers, each cache holding 2 × 1 × 512 × 16 × 64 = 1,048,576 floats, which is exactly
    // the span the all_of scan covers.
    const auto state = Synthesizer::emptyKVCacheState();
    ASSERT_EQ(state.caches.size(), 6u);
    ASSERT_EQ(state.positions.size(), 6u);
    std::set<const void*> storage;
    for (std::size_t layer = 0; layer < 6; ++layer) {
        const MultiArray& cache = state.caches[layer].multiArrayValue();
        EXPECT_EQ(cache.shape(), (MultiArray::Shape { 2, 1, 512, 16, 64 }));
        EXPECT_EQ(cache.dataType(), DataType::float32);
        const auto* values = static_cast<const float*>(cache.dataPointer());
        EXPECT_TRUE(std::all_of(values, values + 1048576, [](float value) { return value == 0.0f; }));
        // Six distinct data pointers show that no two layers share storage.
        storage.insert(cache.dataPointer());
        const MultiArray& position = state.positions[layer].multiArrayValue();
        EXPECT_EQ(position.shape(), (MultiArray::Shape { 1 }));
        EXPECT_EQ(position.value(0), 0.0);
    }
    EXPECT_EQ(storage.size(), 6u);
}

TEST_F(PocketTtsSynthesizerStepsTests, PrefillWithNeitherPromptNorTextPredictsNothingAndLogsPositionZero)
{
    const ScriptedModel model([](const auto&) { return FeatureMap {}; });
    SystemLogRecorder log("PocketTtsSynthesizer");
    // With no prompt frames and no tokens there are zero predictions, and the reported position
    // stays at 0.
    const auto state = Synthesizer::prefillKVCache(PocketTtsVoiceData({}, 0), {}, model);
    EXPECT_EQ(model.predictionCount(), 0);
    EXPECT_EQ(state.positions.front().multiArrayValue().value(0), 0.0);
    EXPECT_THAT(log.messages(), ElementsAre("KV cache prefilled to position 0"));
}

TEST_F(PocketTtsSynthesizerStepsTests, PrefillConditionsOnEveryPromptFrameThenOnEveryTokenInOrder)
{
    constexpr int frames = 125;
    constexpr int tokens = 12;
    std::vector<float> prompt(frames * 1024);
    for (int frame = 0; frame < frames; ++frame) {
        // Frame f is filled with f + 1 and token t with 1000 + t, so the first value fed shows
        // which item went in.
        std::fill_n(prompt.begin() + frame * 1024, 1024, static_cast<float>(frame + 1));
    }
    std::vector<std::vector<float>> embeddings;
    for (int token = 0; token < tokens; ++token) {
        embeddings.push_back(std::vector<float>(1024, 1000.0f + static_cast<float>(token)));
    }
    // cond_step's bookkeeping without its 25 MB of cache copies per call:
    // the caches pass through as they came, the positions advance.
    std::vector<std::pair<double, double>> fed;
    // Records the position and first value of each call, and checks that each conditioning input
    // is one 1024-wide row of equal values. It then passes the caches back untouched and advances
    // every position by one.
    const ScriptedModel model([&](const Platform::ml::FeatureProvider& input) {
        const double position = ScriptedModel::inputValue(input, "position0");
        const MultiArray token = input.featureValue("conditioning")->multiArrayValue();
        EXPECT_EQ(token.shape(), (MultiArray::Shape { 1, 1, 1024 }));
        EXPECT_EQ(token.value(0), token.value(1023));
        fed.emplace_back(position, token.value(0));
        FeatureMap outputs;
        for (std::size_t layer = 0; layer < 6; ++layer) {
            const std::string index = std::to_string(layer);
            outputs.insert_or_assign(Synthesizer::CondStepKeys::cacheKeys[layer], *input.featureValue("cache" + index));
            outputs.insert_or_assign(Synthesizer::CondStepKeys::positionKeys[layer],
                filled({ 1 }, ScriptedModel::inputValue(input, "position" + index) + 1));
        }
        return outputs;
    });
    SystemLogRecorder log("PocketTtsSynthesizer");

    const auto state = Synthesizer::prefillKVCache(PocketTtsVoiceData(prompt, frames), embeddings, model);

    // 125 frames plus 12 tokens make 137 calls. Step 124 feeds frame value 125, and step 125 feeds
    // the first token's value 1000.
    ASSERT_EQ(fed.size(), 137u);
    for (int step = 0; step < frames + tokens; ++step) {
        const double expected = step < frames ? step + 1 : 1000 + step - frames;
        EXPECT_EQ(fed[step], std::pair(static_cast<double>(step), expected)) << step;
    }
    EXPECT_THAT(log.messages(), ElementsAre("KV cache prefilled to position 137"));
}

TEST_F(PocketTtsSynthesizerStepsTests, PrefillRefusesVoicesAndTokensThatWouldBeReadPastTheirEnd)
{
    const ScriptedModel model([](const auto&) {
        return kvOutputs(Synthesizer::CondStepKeys::cacheKeys, Synthesizer::CondStepKeys::positionKeys);
    });
    // predictions counts the calls made before the refusal. Voice shape checks come before any
    // call, but a short embedding is refused only when its turn comes, after the single prompt
    // frame.
    const struct {
        const char* name;
        PocketTtsVoiceData voice;
        std::vector<std::vector<float>> embeddings;
        int predictions;
    } cases[] = {
        // Two frames of a 512-wide clone: half of what two frames need.
        { "narrow voice", PocketTtsVoiceData(std::vector<float>(1024), 2), {}, 0 },
        { "length beyond the values", PocketTtsVoiceData(std::vector<float>(3 * 1024 - 1), 3), {}, 0 },
        { "negative length", PocketTtsVoiceData({}, -1), {}, 0 },
        { "short embedding", PocketTtsVoiceData(std::vector<float>(1024), 1), { std::vector<float>(1023) }, 1 },
    };
    for (const auto& c : cases) {
        const int before = model.predictionCount();
        try {
            Synthesizer::prefillKVCache(c.voice, c.embeddings, model);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed) << c.name;
        }
        EXPECT_EQ(model.predictionCount() - before, c.predictions) << c.name;
    }
}

TEST_F(PocketTtsSynthesizerStepsTests, ConditioningStepNamesTheFirstMissingOutputInLayerOrder)
{
    const struct {
        std::string removed;
        std::string message;
    } cases[] = {
        { "new_cache_internal_tensor_assign_2",
            "Processing failed: Missing cond_step cache output: new_cache_internal_tensor_assign_2" },
        { "var_1702", "Processing failed: Missing cond_step position output: var_1702" },
        { "var_2365", "Processing failed: Missing cond_step position output: var_2365" },
    };
    for (const auto& c : cases) {
        // Each case erases one output that kvOutputs supplies, and the error must name exactly
        // that output.
        const ScriptedModel model([&](const auto&) {
            FeatureMap outputs
                = kvOutputs(Synthesizer::CondStepKeys::cacheKeys, Synthesizer::CondStepKeys::positionKeys);
            outputs.erase(c.removed);
            return outputs;
        });
        auto state = Synthesizer::emptyKVCacheState();
        EXPECT_THAT(
            [&] {
                Synthesizer::runCondStep(ScriptedModel::filledArray({ 1, 1, 1024 }, 0), state, model);
            },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)));
    }
}

TEST_F(PocketTtsSynthesizerStepsTests, TheFlowLMStepContinuesTheCacheThePrefillFilled)
{
    std::vector<float> twoFrames(2 * 1024, 1.0f);
    std::fill(twoFrames.begin() + 1024, twoFrames.end(), 2.0f);
    auto state = Synthesizer::prefillKVCache(
        PocketTtsVoiceData(twoFrames, 2), { std::vector<float>(1024, 7.0f) }, *load("cond_step.mlmodelc"));
    // The model wrote each token's first value at the position it was fed at.
    const MultiArray& cache = state.caches.front().multiArrayValue();
    EXPECT_EQ(cache.value({ 0, 0, 0, 0, 0 }), 1.0);
    EXPECT_EQ(cache.value({ 0, 0, 1, 0, 0 }), 2.0);
    EXPECT_EQ(cache.value({ 0, 0, 2, 0, 0 }), 7.0);
    // Position 3 was never written, so it is still 0.
    EXPECT_EQ(cache.value({ 0, 0, 3, 0, 0 }), 0.0);

    const auto model = load("flowlm_step.mlmodelc");
    const MultiArray nan = ScriptedModel::filledArray({ 1, 1, 32 }, std::numeric_limits<float>::quiet_NaN());
    const MultiArray bos = ScriptedModel::filledArray({ 32 }, 0.25);

    // After the three prefilled items, the first step's transformer output ends in 3 and its EOS
    // logit is -2. The second step raises the logit to -1 and leaves every position at 5.
    const auto first = Synthesizer::runFlowLMStep(nan, bos, state, *model);
    EXPECT_EQ(first.transformerOut.shape(), (MultiArray::Shape { 1, 1, 1024 }));
    EXPECT_EQ(first.transformerOut.value(1023), 3.0);
    EXPECT_EQ(first.eosLogit, -2.0f);
    const auto second = Synthesizer::runFlowLMStep(nan, bos, state, *model);
    EXPECT_EQ(second.eosLogit, -1.0f);
    for (const auto& position : state.positions) {
        EXPECT_EQ(position.multiArrayValue().value(0), 5.0);
    }
    // The flow model's state held the caches it took over from the prefill.
    Synthesizer::takeHeldCaches(state);
    // Taking the caches back clears the holder and puts them into state, still holding the
    // prefill's token value at position 2.
    EXPECT_EQ(state.holder, nullptr);
    EXPECT_EQ(state.caches.front().multiArrayValue().value({ 0, 0, 2, 0, 0 }), 7.0);
}

TEST_F(PocketTtsSynthesizerStepsTests, StateOutputsGoIntoTheNextPredictionAsTheHandlesTheModelReturned)
{
    std::vector<FeatureMap> given;
    std::vector<FeatureMap> received;
    // Records every input by name and returns a fresh flowLMOutputs map, which is kept in given so
    // object identity can be checked.
    const ScriptedModel model([&](const Platform::ml::FeatureProvider& input) {
        FeatureMap seen;
        for (const auto& name : input.featureNames()) {
            seen.insert_or_assign(name, *input.featureValue(name));
        }
        received.push_back(seen);
        given.push_back(flowLMOutputs());
        return given.back();
    });
    auto state = Synthesizer::emptyKVCacheState();
    // Copies of the initial handles, used to check that the first call received these very
    // objects.
    const auto empty = state.caches;
    const MultiArray sequence = ScriptedModel::filledArray({ 1, 1, 32 }, 0);
    const MultiArray bos = ScriptedModel::filledArray({ 32 }, 0);
    const auto output = Synthesizer::runFlowLMStep(sequence, bos, state, model);
    Synthesizer::runFlowLMStep(sequence, bos, state, model);
    // The caches stayed in the model's state between its steps.
    const int predictions = model.predictionCount();
    Synthesizer::takeHeldCaches(state);
    // Getting the caches back must not cost another prediction.
    EXPECT_EQ(model.predictionCount(), predictions);

    // The transformer output is the model's own array, not a copy.
    EXPECT_EQ(output.transformerOut.dataPointer(), given[0].at("input").multiArrayValue().dataPointer());
    EXPECT_EQ(output.eosLogit, -2.5f);
    for (std::size_t layer = 0; layer < 6; ++layer) {
        const std::string index = std::to_string(layer);
        // The first call receives the empty caches. The second receives the first call's cache and
        // position outputs. After takeHeldCaches, the state holds the second call's caches.
        EXPECT_TRUE(received[0].at("cache" + index).isSameObject(empty[layer]));
        EXPECT_TRUE(
            received[1].at("cache" + index).isSameObject(given[0].at(Synthesizer::FlowLMStepKeys::cacheKeys[layer])));
        EXPECT_TRUE(received[1]
                        .at("position" + index)
                        .isSameObject(given[0].at(Synthesizer::FlowLMStepKeys::positionKeys[layer])));
        EXPECT_TRUE(state.caches[layer].isSameObject(given[1].at(Synthesizer::FlowLMStepKeys::cacheKeys[layer])));
    }
}

TEST_F(PocketTtsSynthesizerStepsTests, FlowLMStepNamesTheFirstMissingOutput)
{
    // Erasing "input" together with the logit shows the transformer output is checked first.
    // Erasing var_2582 yields the EOS message.
    const struct {
        std::vector<std::string> removed;
        std::string message;
    } cases[] = {
        { { "input", "var_2582" }, "Processing failed: Missing flowlm_step transformer output" },
        { { "var_2582", "var_458" }, "Processing failed: Missing flowlm_step EOS logit" },
        { { "new_cache_internal_tensor_assign_2" },
            "Processing failed: Missing flowlm_step cache output: new_cache_internal_tensor_assign_2" },
        { { "var_2553" }, "Processing failed: Missing flowlm_step position output: var_2553" },
    };
    for (const auto& c : cases) {
        const ScriptedModel model([&](const auto&) {
            FeatureMap outputs = flowLMOutputs();
            for (const auto& name : c.removed) {
                outputs.erase(name);
            }
            return outputs;
        });
        auto state = Synthesizer::emptyKVCacheState();
        EXPECT_THAT(
            [&] {
                Synthesizer::runFlowLMStep(
                    ScriptedModel::filledArray({ 1, 1, 32 }, 0), ScriptedModel::filledArray({ 32 }, 0), state, model);
            },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)));
    }
}

TEST_F(PocketTtsSynthesizerStepsTests, NoiseTakesTwoDrawsPerValueAndKeepsTheExtremesFinite)
{
    // With zero flow steps the decoder is never called; it throws to prove that.
    const ScriptedModel decoder([](const auto&) -> FeatureMap { throw std::logic_error("no decoder call expected"); });
    const MultiArray transformerOut = ScriptedModel::filledArray({ 1, 1, 1024 }, 0);
    // Raising the temperature from 1 to 4 doubles the first noise value.
    const struct {
        float temperature;
        float first;
    } cases[] = { { 1.0f, 14.3721f }, { 4.0f, 2 * 14.3721f } };
    for (const auto& c : cases) {
        // a = 0 and b = 0, then a = 2^24 and b = 0, then the generator's own.
        ScriptedRandomNumberGenerator rng({ 1, 1, 0xFFFFFFFFull, 1 }, 7);
        const auto noise = Synthesizer::flowDecode(transformerOut, 0, c.temperature, decoder, rng);
        // The second scripted pair gives exactly 0, and even the extreme draws give finite values.
        ASSERT_EQ(noise.size(), 32u);
        EXPECT_NEAR(noise[0], c.first, 1e-3f) << c.temperature;
        EXPECT_EQ(noise[1], 0.0f);
        EXPECT_TRUE(std::all_of(noise.begin(), noise.end(), [](float value) { return std::isfinite(value); }));
        // At least two draws for each of the 32 values.
        EXPECT_GE(rng.drawCount(), 64u);
    }

    ScriptedRandomNumberGenerator rng({}, 11);
    // Temperature 0 gives all-zero noise even with nothing scripted.
    const auto silent = Synthesizer::flowDecode(transformerOut, 0, 0.0f, decoder, rng);
    EXPECT_EQ(silent, std::vector<float>(32, 0.0f));
}

TEST_F(PocketTtsSynthesizerStepsTests, GeneratorsInTheSameStateDrawBitIdenticalNoise)
{
    const ScriptedModel decoder([](const auto&) -> FeatureMap { throw std::logic_error("no decoder call expected"); });
    const MultiArray transformerOut = ScriptedModel::filledArray({ 1, 1, 1024 }, 0);
    ScriptedRandomNumberGenerator first({}, 0x1234);
    // The copy starts in the same generator state.
    ScriptedRandomNumberGenerator second = first;
    for (int frame = 0; frame < 3; ++frame) {
        const auto a = Synthesizer::flowDecode(transformerOut, 0, 0.7f, decoder, first);
        const auto b = Synthesizer::flowDecode(transformerOut, 0, 0.7f, decoder, second);
        for (std::size_t j = 0; j < 32; ++j) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a[j]), std::bit_cast<std::uint32_t>(b[j]));
        }
        // Equal generator states after each frame mean both consumed the same draws.
        EXPECT_EQ(first, second);
    }
}

TEST_F(PocketTtsSynthesizerStepsTests, FlowDecodingStepsFromZeroToOneOnTheFlatTransformerOutput)
{
    std::vector<std::pair<float, float>> times;
    std::vector<std::vector<float>> flats;
    // Records each (s, t) pair and the first and last values of the flattened transformer input.
    const ScriptedModel decoder([&](const Platform::ml::FeatureProvider& input) {
        times.emplace_back(ScriptedModel::inputValue(input, "s"), ScriptedModel::inputValue(input, "t"));
        const MultiArray flat = input.featureValue("transformer_out")->multiArrayValue();
        EXPECT_EQ(flat.shape(), (MultiArray::Shape { 1, 1024 }));
        flats.push_back({ static_cast<float>(flat.value(0)), static_cast<float>(flat.value(1023)) });
        return FeatureMap { { "anything", filled({ 1, 32 }, 0) } };
    });
    ScriptedRandomNumberGenerator rng({}, 3);
    // Only the first 1,024 values of the output count, whatever its shape.
    Synthesizer::flowDecode(tensorOf({ 2, 1, 1024 }, ramp(2048, 1.0f)), 8, 0.7f, decoder, rng);

    // Eight steps split 0 to 1 into intervals of 0.125, and each call gets its interval's start s
    // and end t.
    EXPECT_THAT(times,
        ElementsAre(std::pair(0.0f, 0.125f), std::pair(0.125f, 0.25f), std::pair(0.25f, 0.375f),
            std::pair(0.375f, 0.5f), std::pair(0.5f, 0.625f), std::pair(0.625f, 0.75f), std::pair(0.75f, 0.875f),
            std::pair(0.875f, 1.0f)));
    // The {2, 1, 1024} input is cut to its first 1,024 values, which run from 0 to 1023 of the
    // ramp.
    EXPECT_EQ(flats.front(), (std::vector<float> { 0.0f, 1023.0f }));
}

TEST_F(PocketTtsSynthesizerStepsTests, FlowDecodingIntegratesTheVelocityByEulerSteps)
{
    const auto decoder = load("flow_decoder.mlmodelc");
    const std::vector<float> target = ramp(1024, 0.01f);
    ScriptedRandomNumberGenerator rng({}, 5);
    // Temperature 0 makes the starting latent all zeros.
    const auto latent = Synthesizer::flowDecode(tensorOf({ 1, 1, 1024 }, target), 8, 0.0f, *decoder, rng);

    // The reference applies x += (target − x) × 0.125 eight times on the first 32 values, which is
    // eight Euler steps of size 1/8 with velocity target − x.
    std::vector<float> expected(32, 0.0f);
    for (int step = 0; step < 8; ++step) {
        for (std::size_t j = 0; j < 32; ++j) {
            expected[j] = expected[j] + (target[j] - expected[j]) * 0.125f;
        }
    }
    // The comparison is exact, so the float operations must match the reference step for step.
    EXPECT_EQ(latent, expected);
}

TEST_F(PocketTtsSynthesizerStepsTests, FlowDecodingRefusesShortOutputsAndNegativeStepCounts)
{
    const ScriptedModel shortVelocity([](const auto&) { return FeatureMap { { "v", filled({ 1, 16 }, 0) } }; });
    const ScriptedModel noOutput([](const auto&) { return FeatureMap {}; });
    const auto decoder = load("flow_decoder.mlmodelc");
    const MultiArray full = ScriptedModel::filledArray({ 1, 1, 1024 }, 0);
    // The short-transformer case uses zero steps, so the input length is checked even when no
    // decoding step runs. A negative step count is refused with its own message.
    const struct {
        const char* name;
        MultiArray transformerOut;
        int steps;
        const Platform::ml::Model& model;
        std::string message;
    } cases[] = {
        { "short velocity", full, 1, shortVelocity,
            "Processing failed: Output 'v' holds 16 values, expected at least 32" },
        { "no velocity", full, 1, noOutput, "Processing failed: Missing flow decoder velocity output" },
        { "short transformer output", ScriptedModel::filledArray({ 1, 1, 1023 }, 0), 0, *decoder,
            "Processing failed: Output 'input' holds 1023 values, expected at least 1024" },
        { "negative steps", full, -1, *decoder,
            "Processing failed: Flow decoding needs a step count of at least 0, got -1" },
    };
    for (const auto& c : cases) {
        ScriptedRandomNumberGenerator rng({}, 9);
        EXPECT_THAT([&] { Synthesizer::flowDecode(c.transformerOut, c.steps, 0.7f, c.model, rng); },
            ThrowsMessage<PocketTTSError>(StrEq(c.message)))
            << c.name;
    }
}

} // namespace
