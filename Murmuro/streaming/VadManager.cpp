/*
 * Runs the Silero model one 4096-sample chunk at a time and chains those calls over whole signals.
 * The create path finds the model directory, loads the model set through DownloadUtils and wraps
 * the model in a manager. processChunk shapes each chunk to exactly 4096 samples.
 * processUnifiedModel turns every failure except cancellation into a VadError.
 * predictWithPooledArrays fills the pooled arrays, predicts and copies the outputs under
 * modelCallMutex. processAudioSamples feeds each chunk the state the previous one returned.
 */
#include "Murmuro/streaming/VadManager.h"

#include "Murmuro/shared/ElapsedSeconds.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/Repo.h"
#include "Murmuro/streaming/VadError.h"
#include "Platform/DescribeException.h"
#include "Platform/Paths.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

// The model's audio input is the context window followed by one chunk, so with the 64-sample
// context it is 64 + 4096 = 4160 values wide.
constexpr std::int64_t kAudioInputLength = VadState::contextLength + VadManager::chunkSize;

// Made once: a chunk call should allocate little beyond its result.
const std::string kAudioInputKey = "vad_audio_input";
const std::string kHiddenStateKey = "vad_hidden_state";
const std::string kCellStateKey = "vad_cell_state";
const MultiArray::Shape kAudioInputShape { 1, kAudioInputLength };
const MultiArray::Shape kStateShape { 1, VadState::stateLength };
const std::string kProbabilityOutput = "vad_output";
const std::string kHiddenStateOutput = "new_hidden_state";
const std::string kCellStateOutput = "new_cell_state";

// The static loading functions run before any instance exists, so they log through this
// function-local logger, built on first use.
const AppLogger& loadingLogger()
{
    static const AppLogger instance("VadManager");
    return instance;
}

// The outputs of a model that breaks the contract are refused rather than
// read past their end.
void requireValues(const MultiArray& array, std::int64_t count, const std::string& what)
{
    // Only a shortfall is refused; an array holding more values than needed is accepted and read
    // by its leading values.
    if (array.count() < count) {
        throw VadError::modelProcessingFailed(
            what + " holds " + std::to_string(array.count()) + " values, expected at least " + std::to_string(count));
    }
}

} // namespace

// Every other constructor and createLoaded end here. The manager can be neither copied nor moved,
// so createLoaded returns it as a prvalue built in place.
VadManager::VadManager(LoadedModel, const VadConfig& config, std::shared_ptr<const Platform::ml::Model> vadModel)
    : config(config)
    , logger("VadManager")
    , vadModel(std::move(vadModel))
{
}

VadManager::VadManager(const VadConfig& config, std::shared_ptr<const Platform::ml::Model> vadModel)
    : VadManager(LoadedModel {}, config, std::move(vadModel))
{
    logger.info("VAD initialized with provided model");
}

VadManager::VadManager(SkipModelLoading, const VadConfig& config)
    : VadManager(LoadedModel {}, config, nullptr)
{
}

VadManager VadManager::create(
    const VadConfig& config, const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    return createLoaded(config, std::nullopt, progressHandler, cancellation);
}

VadManager VadManager::create(const VadConfig& config, const std::filesystem::path& modelDirectory,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    return createLoaded(config, modelDirectory, progressHandler, cancellation);
}

// Times the whole load, fetching included, and logs it in seconds with two decimals; a throw from
// loadUnifiedModel skips the log.
VadManager VadManager::createLoaded(const VadConfig& config, const std::optional<std::filesystem::path>& baseDirectory,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    const auto start = std::chrono::steady_clock::now();
    auto model = loadUnifiedModel(baseDirectory, config, progressHandler, cancellation);
    loadingLogger().info("VAD system initialized in " + Platform::text::fixedDecimal(secondsSince(start), 2) + "s");
    return VadManager(LoadedModel {}, config, std::move(model));
}

std::shared_ptr<const Platform::ml::Model> VadManager::loadUnifiedModel(
    const std::optional<std::filesystem::path>& baseDirectory, const VadConfig& config,
    const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    // Without a base directory the cache is application support / "Murmuro" / "Models".
    const std::filesystem::path modelDirectory = baseDirectory.value_or(getDefaultBaseDirectory()) / "Models";
    const std::vector<std::string> modelNames(
        ModelNames::VAD::requiredModels.begin(), ModelNames::VAD::requiredModels.end());
    const DownloadUtils::LoadedModels models = DownloadUtils::loadModels(
        Repo::vad, modelNames, modelDirectory, config.computeUnits, std::nullopt, progressHandler, cancellation);
    const auto found = models.find(ModelNames::VAD::sileroVadFile);
    // A missing entry and an entry holding no model are both reported as modelLoadingFailed.
    if (found == models.end() || !found->second) {
        loadingLogger().error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    loadingLogger().info("VAD model loaded successfully");
    return found->second;
}

std::filesystem::path VadManager::getDefaultBaseDirectory()
{
    return Platform::Paths::applicationSupportDirectory() / "Murmuro";
}

VadResult VadManager::processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState,
    const Platform::CancellationToken& cancellation)
{
    // Checked before any work, so a model-less manager fails here for any chunk, empty ones
    // included.
    if (!vadModel) {
        throw VadError::notInitialized();
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<VadState> initialState;
    // initialState lives for the whole call, so the reference stays valid when no state is given;
    // a given state is used without a copy.
    const VadState& state = inputState ? *inputState : initialState.emplace(VadState::initial());

    // Only a chunk of another length needs a copy.
    std::vector<float> extended;
    // Example: a 1000-sample chunk ending in 0.2 keeps its 1000 samples and gets 3096 copies of
    // 0.2; a 5000-sample chunk is analysed by its first 4096 only.
    std::span<const float> shaped = chunk.first(std::min<std::size_t>(chunk.size(), chunkSize));
    if (chunk.size() < static_cast<std::size_t>(chunkSize)) {
        extended.assign(chunk.begin(), chunk.end());
        extended.resize(chunkSize, chunk.empty() ? 0.0f : chunk.back());
        shaped = extended;
    }

    auto [probability, hidden, cell] = processUnifiedModel(shaped, state, *vadModel, cancellation);
    // The next context is the last 64 analysed samples, so after a short chunk it is made of
    // padding copies.
    std::vector<float> context(shaped.end() - VadState::contextLength, shaped.end());
    // The result counts as voice when the probability reaches config.defaultThreshold; the elapsed
    // time covers shaping and the model call.
    return VadResult { probability, probability >= config.defaultThreshold, secondsSince(start),
        VadState { std::move(hidden), std::move(cell), std::move(context) } };
}

VadManager::ModelOutput VadManager::processUnifiedModel(std::span<const float> chunk, const VadState& inputState,
    const Platform::ml::Model& model, const Platform::CancellationToken& cancellation)
{
    try {
        return predictWithPooledArrays(chunk, inputState, model, cancellation);
    } catch (const Platform::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        logger.error(std::string("Model processing failed: ") + error.what());
        throw VadError::modelProcessingFailed(error.what());
    } catch (...) {
        const std::string description = Platform::describeCurrentException();
        logger.error("Model processing failed: " + description);
        throw VadError::modelProcessingFailed(description);
    }
}

VadManager::ModelOutput VadManager::predictWithPooledArrays(std::span<const float> chunk, const VadState& inputState,
    const Platform::ml::Model& model, const Platform::CancellationToken& cancellation)
{
    // The lock spans filling the pooled arrays, the prediction that reads them and copying the
    // outputs, so two calls never overwrite each other's inputs.
    const std::lock_guard lock(modelCallMutex);
    const MultiArray audio = memoryOptimizer.getPooledBuffer(kAudioInputKey, kAudioInputShape, DataType::float32);
    const MultiArray hidden = memoryOptimizer.getPooledBuffer(kHiddenStateKey, kStateShape, DataType::float32);
    const MultiArray cell = memoryOptimizer.getPooledBuffer(kCellStateKey, kStateShape, DataType::float32);
    fillInputs(chunk, inputState, audio, hidden, cell);

    const Platform::ml::DictionaryFeatureProvider inputs({
        { "audio_input", Platform::ml::FeatureValue::withMultiArray(audio) },
        { "hidden_state", Platform::ml::FeatureValue::withMultiArray(hidden) },
        { "cell_state", Platform::ml::FeatureValue::withMultiArray(cell) },
    });
    const auto outputs = model.prediction(inputs, {}, cancellation);

    const MultiArray probability = requiredOutput(*outputs, kProbabilityOutput, "No vad output found", "No VAD output");
    const MultiArray newHidden = requiredOutput(
        *outputs, kHiddenStateOutput, "No new hidden state output found", "No new hidden state output");
    const MultiArray newCell
        = requiredOutput(*outputs, kCellStateOutput, "No new cell state output found", "No new cell state output");
    requireValues(probability, 1, "VAD output");
    requireValues(newHidden, VadState::stateLength, "New hidden state output");
    requireValues(newCell, VadState::stateLength, "New cell state output");
    // Only the first probability value and the first 128 values of each state are copied out;
    // longer arrays are cut.
    return { static_cast<float>(probability.value(0)), newHidden.leadingFloats(VadState::stateLength),
        newCell.leadingFloats(VadState::stateLength) };
}

void VadManager::fillInputs(std::span<const float> chunk, const VadState& inputState, const MultiArray& audio,
    const MultiArray& hidden, const MultiArray& cell) const
{
    const auto leading = [](const std::vector<float>& values, std::int64_t limit) {
        return std::span<const float>(values).first(std::min<std::size_t>(values.size(), limit));
    };
    // The context, zero-padded to 64, then the chunk; the states zero-padded
    // or cut to 128.
    memoryOptimizer.optimizedCopy(leading(inputState.context, VadState::contextLength), audio, 0, true);
    // The chunk goes after the context and is again capped at 4096, which the caller already
    // guarantees.
    memoryOptimizer.optimizedCopy(
        chunk.first(std::min<std::size_t>(chunk.size(), chunkSize)), audio, VadState::contextLength);
    memoryOptimizer.optimizedCopy(leading(inputState.hiddenState, VadState::stateLength), hidden, 0, true);
    memoryOptimizer.optimizedCopy(leading(inputState.cellState, VadState::stateLength), cell, 0, true);
}

MultiArray VadManager::requiredOutput(const Platform::ml::FeatureProvider& outputs, const std::string& candidate,
    const char* missingLog, const char* missingMessage) const
{
    auto found = featureValue(outputs, std::span(&candidate, 1));
    if (!found) {
        logger.error(missingLog);
        throw VadError::modelProcessingFailed(missingMessage);
    }
    return *found;
}

std::optional<MultiArray> VadManager::featureValue(
    const Platform::ml::FeatureProvider& outputs, std::span<const std::string> matchingSubstrings)
{
    // First pass: exact names, in candidate order; a feature that exists but carries no
    // multi-array is skipped.
    for (const std::string& candidate : matchingSubstrings) {
        const auto value = outputs.featureValue(candidate);
        if (value && !value->multiArrayValue().isNull()) {
            return value->multiArrayValue();
        }
    }
    // Second pass: for each candidate, only the first name in featureNames() order whose
    // lowercased form contains the lowercased candidate is tried, e.g. "vad_output" matches
    // "Final_VAD_Output"; if that feature has no multi-array, the next candidate is tried.
    const auto names = outputs.featureNames();
    for (const std::string& candidate : matchingSubstrings) {
        const std::string wanted = Platform::text::lowercased(candidate);
        const auto name = std::find_if(names.begin(), names.end(),
            [&](const std::string& n) { return Platform::text::lowercased(n).find(wanted) != std::string::npos; });
        if (name == names.end()) {
            continue;
        }
        const auto value = outputs.featureValue(*name);
        if (value && !value->multiArrayValue().isNull()) {
            return value->multiArrayValue();
        }
    }
    return std::nullopt;
}

std::vector<VadResult> VadManager::processAudioSamples(
    std::span<const float> samples, const Platform::CancellationToken& cancellation)
{
    std::vector<VadResult> results;
    // Empty input returns before processChunk, so it succeeds even without a model.
    if (samples.empty()) {
        return results;
    }
    // One result per started chunk: 10000 samples reserve (10000 + 4095) / 4096 = 3.
    results.reserve((samples.size() + chunkSize - 1) / chunkSize);
    VadState state = VadState::initial();
    for (std::size_t start = 0; start < samples.size(); start += chunkSize) {
        // Cancellation is checked before each chunk; results already computed are dropped with the
        // throw.
        cancellation.throwIfCancelled();
        // The last chunk may be short: for 10000 samples it is 10000 - 8192 = 1808, padded inside
        // processChunk.
        const std::size_t length = std::min<std::size_t>(chunkSize, samples.size() - start);
        results.push_back(processChunk(samples.subspan(start, length), state, cancellation));
        state = results.back().outputState;
    }
    return results;
}

std::vector<VadResult> VadManager::process(
    std::span<const float> samples, const Platform::CancellationToken& cancellation)
{
    return processAudioSamples(samples, cancellation);
}

std::vector<VadResult> VadManager::process(
    const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation)
{
    // Conversion finishes before any model call, so a conversion error leaves no partial results.
    return processAudioSamples(audioConverter.resampleAudioFile(audioFile), cancellation);
}

std::vector<VadResult> VadManager::process(
    const Platform::audio::PCMBuffer& buffer, const Platform::CancellationToken& cancellation)
{
    return processAudioSamples(audioConverter.resampleBuffer(buffer), cancellation);
}

} // namespace Murmuro
