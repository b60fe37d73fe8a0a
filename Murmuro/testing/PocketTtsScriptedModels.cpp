/*
 * Implements the scripted PocketTTS models. Each of the four ScriptedModels calls back into this
 * object, and the shared Record, guarded by its mutex, tracks chunks, steps and decoded frames for
 * the accessors to read back. cond_step and flowlm_step together mark chunk boundaries, so the
 * end-of-speech script sees chunk and step numbers that follow the synthesizer's call order.
 * mimi_decoder numbers each frame by how many frames it has already recorded. The file also builds
 * an in-memory constants bundle and the on-disk repository pieces these models need.
 */
#include "Murmuro/testing/PocketTtsScriptedModels.h"

#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/PocketTtsTestModels.h"
#include "Platform/PlatformError.h"

namespace Murmuro::testing {

namespace {

using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Synthesizer = PocketTtsSynthesizer;

FeatureValue filled(const MultiArray::Shape& shape, double value)
{
    return FeatureValue::withMultiArray(ScriptedModel::filledArray(shape, value));
}

// Small caches and advanced positions under the step's output names.
void addKVOutputs(FeatureMap& outputs, const Platform::ml::FeatureProvider& input,
    const std::array<std::string, 6>& cacheKeys, const std::array<std::string, 6>& positionKeys,
    std::optional<float> position)
{
    // Each of the six layers gets a [1] cache of zero and a position. The position is the fixed
    // `position` when one is given, otherwise that layer's input position plus one, so an input
    // position3 of 7 answers 8.
    for (std::size_t layer = 0; layer < 6; ++layer) {
        const double next = position ? static_cast<double>(*position)
                                     : ScriptedModel::inputValue(input, "position" + std::to_string(layer)) + 1.0;
        outputs.insert_or_assign(cacheKeys[layer], filled({ 1 }, 0.0));
        outputs.insert_or_assign(positionKeys[layer], filled({ 1 }, next));
    }
}

} // namespace

PocketTtsScriptedModels::PocketTtsScriptedModels()
    : PocketTtsScriptedModels(Options {})
{
}

// The callbacks capture this, which is why copying is deleted. options_ is set after the models
// are built, but a callback only reads it when its model predicts.
PocketTtsScriptedModels::PocketTtsScriptedModels(Options options)
    : condStep(std::make_shared<ScriptedModel>([this](const auto& input) { return condStepOutputs(input); }))
    , flowlmStep(std::make_shared<ScriptedModel>([this](const auto& input) { return flowLMStepOutputs(input); }))
    , flowDecoder(std::make_shared<ScriptedModel>([](const auto&) {
        return FeatureMap { { "velocity", filled({ 1, 32 }, 0.0) } };
    }))
    , mimiDecoder(std::make_shared<ScriptedModel>([this](const auto& input) { return mimiDecoderOutputs(input); }))
    , options_(std::move(options))
{
}

FeatureMap PocketTtsScriptedModels::condStepOutputs(const Platform::ml::FeatureProvider& input) const
{
    {
        // A cond_step that follows a flowlm_step opens a new chunk with step 0, and so does the
        // very first call, which moves the chunk from -1 to 0. Further cond_step calls before the
        // next flowlm_step stay in the same chunk.
        std::lock_guard lock(record_->mutex);
        if (!record_->inPrefill) {
            record_->inPrefill = true;
            ++record_->chunk;
            record_->step = 0;
        }
    }
    FeatureMap outputs;
    addKVOutputs(outputs, input, Synthesizer::CondStepKeys::cacheKeys, Synthesizer::CondStepKeys::positionKeys,
        options_.prefillPosition);
    return outputs;
}

FeatureMap PocketTtsScriptedModels::flowLMStepOutputs(const Platform::ml::FeatureProvider& input) const
{
    int chunk = 0;
    int step = 0;
    {
        // Clearing inPrefill makes the next cond_step open a new chunk. The chunk is clamped to 0
        // for a flowlm_step that comes before any cond_step. Steps count up from 0 within a chunk:
        // the calls cond, cond, flow, flow, cond, flow give (chunk, step) pairs (0, 0), (0, 1),
        // (1, 0).
        std::lock_guard lock(record_->mutex);
        record_->inPrefill = false;
        chunk = std::max(record_->chunk, 0);
        step = record_->step++;
        ++record_->flowLMSteps;
    }
    FeatureMap outputs;
    // Here positions always advance by one, whatever prefillPosition says. var_2582 carries the
    // scripted logit as a [1] array.
    addKVOutputs(outputs, input, Synthesizer::FlowLMStepKeys::cacheKeys, Synthesizer::FlowLMStepKeys::positionKeys, {});
    outputs.insert_or_assign("input", filled({ 1, 1, 1024 }, 0.5));
    outputs.insert_or_assign("var_2582", filled({ 1 }, options_.eosLogit(chunk, step)));
    return outputs;
}

FeatureMap PocketTtsScriptedModels::mimiDecoderOutputs(const Platform::ml::FeatureProvider& input) const
{
    int frame = 0;
    {
        // The frame number is the count of frames already recorded. A frame that throws is never
        // recorded, so a retry gets the same number and fails again.
        std::lock_guard lock(record_->mutex);
        frame = static_cast<int>(record_->frames.size());
    }
    // beforeFrame runs without the mutex held, so a test that blocks there can still call frames()
    // or flowLMSteps() from another thread.
    if (options_.beforeFrame) {
        options_.beforeFrame(frame);
    }
    if (options_.failingFrame == frame) {
        throw Platform::PlatformError("MLModel", -1, "scripted mimi_decoder failure");
    }
    std::vector<float> samples(PocketTtsConstants::samplesPerFrame);
    // Sample i repeats latent[i % 32]; for example, sample 33 is latent[1].
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<float>(ScriptedModel::inputValue(input, "latent", index % 32));
    }
    MultiArray audio({ 1, PocketTtsConstants::samplesPerFrame }, Platform::ml::DataType::float32);
    std::copy(samples.begin(), samples.end(), static_cast<float*>(audio.dataPointer()));
    FeatureMap outputs { { "var_821", FeatureValue::withMultiArray(audio) } };
    // Each Mimi state present in the input is handed back under its output name. States missing
    // from the input are left out of the outputs.
    for (const auto& [state, output] : Synthesizer::mimiStateMapping) {
        if (const auto value = input.featureValue(state)) {
            outputs.insert_or_assign(output, *value);
        }
    }
    // The frame is recorded only after all of its outputs have been built.
    std::lock_guard lock(record_->mutex);
    record_->frames.push_back(std::move(samples));
    return outputs;
}

PocketTtsModelStore::Preloaded PocketTtsScriptedModels::preloaded(
    const std::filesystem::path& repository, const PocketTtsConstantsBundle& constants) const
{
    return { repository, condStep, flowlmStep, flowDecoder, mimiDecoder, constants };
}

std::vector<std::vector<float>> PocketTtsScriptedModels::frames() const
{
    // Returns a copy made under the lock, so the caller can use it while the models keep running.
    std::lock_guard lock(record_->mutex);
    return record_->frames;
}

std::vector<float> PocketTtsScriptedModels::samples() const
{
    std::vector<float> all;
    for (const auto& frame : frames()) {
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

int PocketTtsScriptedModels::flowLMSteps() const
{
    std::lock_guard lock(record_->mutex);
    return record_->flowLMSteps;
}

int PocketTtsScriptedModels::predictionCount() const
{
    // Sums the predictions of all four models.
    return condStep->predictionCount() + flowlmStep->predictionCount() + flowDecoder->predictionCount()
        + mimiDecoder->predictionCount();
}

PocketTtsConstantsBundle pocketTtsTestConstants()
{
    constexpr std::size_t width = PocketTtsConstants::embeddingDim;
    std::vector<float> table(static_cast<std::size_t>(PocketTtsConstants::vocabSize) * width);
    // Integer division gives the row. With width w, index w + 3 lies in row 1 and holds 1.25.
    for (std::size_t index = 0; index < table.size(); ++index) {
        table[index] = static_cast<float>(index / width) + 0.25f;
    }
    std::string characters;
    // These are the 94 printable characters from '!' to '~'. The space is covered by the
    // tokenizer's "▁" piece, which characterModel adds.
    for (char character = '!'; character <= '~'; ++character) {
        characters += character;
    }
    return PocketTtsConstantsBundle(std::vector<float>(PocketTtsConstants::latentDim, 0.5f), std::move(table),
        SentencePieceTokenizer(characterModel(characters)));
}

void writePocketTtsScriptedRepository(const std::filesystem::path& repository, const std::vector<std::string>& voices)
{
    PocketTtsTestModels::writeMimiInitialState(repository, PocketTtsTestModels::mimiStateValues());
    for (const auto& voice : voices) {
        // Each prompt holds embeddingDim floats' worth of bytes.
        writeVoicePrompt(repository, voice, PocketTtsConstants::embeddingDim * sizeof(float));
    }
}

} // namespace Murmuro::testing
