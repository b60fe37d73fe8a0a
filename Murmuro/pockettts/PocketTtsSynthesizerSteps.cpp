/*
 * Runs the step models that fill and extend a per-layer key/value cache for synthesis, and reads
 * their float outputs. A KVCacheState carries one cache and one position per layer. The first time
 * a given model runs, cacheHolder attaches the caches to a model state, so runCondStep and
 * runFlowLMStep pass the caches only on that step. After each step they read the renewed caches
 * from the holder and the positions from the outputs. prefillKVCache feeds every voice prompt
 * frame and then every text embedding through the conditioning step. takeHeldCaches then copies
 * the caches back out of the holder so that another model can take them over.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsPrediction.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Murmuro {

namespace {

using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Every per-layer loop here runs to this count, so requireKVLayers refuses KVCacheState vectors of
// any other length before they are indexed.
constexpr std::size_t kvLayerCount = PocketTtsConstants::kvCacheLayers;
constexpr std::size_t conditioningWidth = PocketTtsConstants::embeddingDim;

// Guards the fixed-length indexing of caches and positions: both vectors must hold exactly
// kvLayerCount entries, otherwise processingFailed names the two sizes it found.
void requireKVLayers(const PocketTtsSynthesizer::KVCacheState& state)
{
    if (state.caches.size() != kvLayerCount || state.positions.size() != kvLayerCount) {
        throw PocketTTSError::processingFailed("Key/value cache state needs " + std::to_string(kvLayerCount)
            + " caches and positions, got " + std::to_string(state.caches.size()) + " and "
            + std::to_string(state.positions.size()));
    }
}

// The input name that a layer's cache is fed under and carried to, e.g. layer 3 gives "cache3";
// takeHeldCaches and takeKVCacheOutputs look caches up by the same name.
std::string cacheInput(std::size_t layer)
{
    return "cache" + std::to_string(layer);
}

// The positions as the inputs "position0" … "position5".
void addPositionInputs(FeatureMap& inputs, const PocketTtsSynthesizer::KVCacheState& state)
{
    for (std::size_t layer = 0; layer < kvLayerCount; ++layer) {
        // Positions are passed on every step, unlike caches, which only a new holder's first step
        // receives as inputs.
        inputs.insert_or_assign("position" + std::to_string(layer), state.positions[layer]);
    }
}

// The state of `model` that holds the caches between its steps. Its first
// step hands it the caches as the inputs "cache0" … "cache5", taken first
// out of the state of the model that held them before.
Platform::ml::ModelState& cacheHolder(PocketTtsSynthesizer::KVCacheState& state, const Platform::ml::Model& model,
    const std::array<std::string, 6>& cacheKeys, FeatureMap& inputs)
{
    // A new holder is needed on the first step and whenever another model ran last. The caches the
    // previous holder kept are first copied back into state.caches, so switching from the
    // conditioning model to the flow model keeps the filled cache.
    if (state.heldBy != &model) {
        PocketTtsSynthesizer::takeHeldCaches(state);
        std::shared_ptr<Platform::ml::ModelState> holder = model.makeState();
        for (std::size_t layer = 0; layer < kvLayerCount; ++layer) {
            // carry links each model cache output key to the matching cache input name, so the
            // holder feeds the renewed cache back in on later steps.
            holder->carry(cacheKeys[layer], cacheInput(layer));
            // Only this first step receives the caches as explicit inputs.
            inputs.insert_or_assign(cacheInput(layer), state.caches[layer]);
        }
        state.holder = std::move(holder);
        // heldBy is compared by address, so the holder is reused only if the same Model object is
        // passed on every step.
        state.heldBy = &model;
    }
    return *state.holder;
}

// Each layer's cache output, which its holder kept, and its position.
void takeKVCacheOutputs(const Platform::ml::FeatureProvider& outputs, PocketTtsSynthesizer::KVCacheState& state,
    const std::array<std::string, 6>& cacheKeys, const std::array<std::string, 6>& positionKeys,
    const std::string& stepName)
{
    for (std::size_t layer = 0; layer < kvLayerCount; ++layer) {
        // Needs a holder, so this runs only after cacheHolder; a cache name missing from renewed()
        // means the model produced no output for that layer.
        if (!state.holder->renewed().contains(cacheInput(layer))) {
            throw PocketTTSError::processingFailed("Missing " + stepName + " cache output: " + cacheKeys[layer]);
        }
        const auto position = PocketTtsPrediction::output(outputs, positionKeys[layer]);
        if (!position) {
            throw PocketTTSError::processingFailed("Missing " + stepName + " position output: " + positionKeys[layer]);
        }
        // Positions are written layer by layer, so a throw at a later layer leaves the earlier
        // positions already replaced.
        state.positions[layer] = *position;
    }
}

// Truncated toward zero like an integer conversion, held at the bounds; a
// position is the model's word, and NaN or a huge value must not be
// undefined behaviour.
long long truncatedPosition(float position)
{
    if (std::isnan(position)) {
        return 0;
    }
    // Below the long long maximum of about 9.22e18, so the clamped value always converts without
    // overflow; e.g. 3.7 gives 3, -2.5 gives -2, and 1e20 is first clamped to the limit.
    constexpr float limit = 9.0e18f;
    return static_cast<long long>(std::fmax(-limit, std::fmin(limit, position)));
}

} // namespace

const std::array<std::string, 6> PocketTtsSynthesizer::CondStepKeys::cacheKeys {
    "new_cache_1_internal_tensor_assign_2",
    "new_cache_3_internal_tensor_assign_2",
    "new_cache_5_internal_tensor_assign_2",
    "new_cache_7_internal_tensor_assign_2",
    "new_cache_9_internal_tensor_assign_2",
    "new_cache_internal_tensor_assign_2",
};
const std::array<std::string, 6> PocketTtsSynthesizer::CondStepKeys::positionKeys {
    "var_445",
    "var_864",
    "var_1283",
    "var_1702",
    "var_2121",
    "var_2365",
};
// Copies CondStepKeys::cacheKeys during static initialisation, which works because that array is
// defined earlier in this same file; this definition must stay below it.
const std::array<std::string, 6> PocketTtsSynthesizer::FlowLMStepKeys::cacheKeys = CondStepKeys::cacheKeys;
// The flow step reports its positions under its own output names, while its cache outputs share
// the conditioning step's names.
const std::array<std::string, 6> PocketTtsSynthesizer::FlowLMStepKeys::positionKeys {
    "var_458",
    "var_877",
    "var_1296",
    "var_1715",
    "var_2134",
    "var_2553",
};

const AppLogger& PocketTtsSynthesizer::logger()
{
    // A function-local static, built on first use and shared by every later call.
    static const AppLogger instance("PocketTtsSynthesizer");
    return instance;
}

PocketTtsSynthesizer::KVCacheState PocketTtsSynthesizer::emptyKVCacheState()
{
    constexpr std::int64_t heads = 16;
    // The transformer width split over 16 heads gives the last cache dimension.
    constexpr std::int64_t channels = PocketTtsConstants::transformerDim / heads;
    KVCacheState state;
    for (std::size_t layer = 0; layer < kvLayerCount; ++layer) {
        state.caches.push_back(FeatureValue::withMultiArray(
            MultiArray({ 2, 1, PocketTtsConstants::kvCacheMaxLen, heads, channels }, Platform::ml::DataType::float32)));
        // Each layer's position is a one-element float32 array, the form the steps read and write.
        state.positions.push_back(FeatureValue::withMultiArray(MultiArray({ 1 }, Platform::ml::DataType::float32)));
    }
    return state;
}

MultiArray PocketTtsSynthesizer::createConditioningToken(
    const std::vector<float>& values, std::size_t offset, std::size_t dim)
{
    // Tested as offset > size and then size - offset < dim, so no sum can overflow: with 2048
    // values and dim 1024, offset 1024 passes, while offset 1025 leaves only 1023 values and
    // throws.
    if (offset > values.size() || values.size() - offset < dim) {
        throw PocketTTSError::processingFailed("Conditioning token needs " + std::to_string(dim)
            + " values from offset " + std::to_string(offset) + ", the list holds " + std::to_string(values.size()));
    }
    return PocketTtsPrediction::floatTensor(
        { 1, 1, static_cast<std::int64_t>(dim) }, std::span(values).subspan(offset, dim));
}

void PocketTtsSynthesizer::takeHeldCaches(KVCacheState& state)
{
    // Without a holder the caches already live in state.caches, so a repeated call does nothing.
    if (!state.holder) {
        return;
    }
    requireKVLayers(state);
    const FeatureMap held = state.holder->heldInputs();
    for (std::size_t layer = 0; layer < kvLayerCount; ++layer) {
        // A layer missing from the held inputs keeps its previous array.
        if (const auto cache = held.find(cacheInput(layer)); cache != held.end()) {
            state.caches[layer] = cache->second;
        }
    }
    // Dropping the holder and heldBy together makes the next step of any model build a fresh
    // holder from state.caches.
    state.holder.reset();
    state.heldBy = nullptr;
}

void PocketTtsSynthesizer::runCondStep(const MultiArray& conditioning, KVCacheState& state, const Model& model,
    const Platform::CancellationToken& cancellation)
{
    requireKVLayers(state);
    // The conditioning token plus the current positions; cacheHolder adds the caches when it
    // builds a new holder.
    FeatureMap inputs { { "conditioning", FeatureValue::withMultiArray(conditioning) } };
    addPositionInputs(inputs, state);
    Platform::ml::ModelState& holder = cacheHolder(state, model, CondStepKeys::cacheKeys, inputs);
    const auto outputs = PocketTtsPrediction::run(model, std::move(inputs), holder, cancellation);
    // Updates the positions after the prediction; the caches stay inside the holder until
    // takeHeldCaches.
    takeKVCacheOutputs(*outputs, state, CondStepKeys::cacheKeys, CondStepKeys::positionKeys, "cond_step");
}

PocketTtsSynthesizer::KVCacheState PocketTtsSynthesizer::prefillKVCache(const PocketTtsVoiceData& voiceData,
    const std::vector<std::vector<float>>& textEmbeddings, const Model& model,
    const Platform::CancellationToken& cancellation)
{
    // Checked before any prediction: a voice cloned at another width, or
    // handed in by a caller, must not be read past its end.
    const std::vector<float>& prompt = voiceData.audioPrompt();
    const int promptLength = voiceData.promptLength();
    // Dividing the size by the width, rather than multiplying promptLength by it, avoids overflow;
    // e.g. 3000 values at width 1024 hold 2 whole frames, so a promptLength of 3 is refused.
    if (promptLength < 0 || prompt.size() / conditioningWidth < static_cast<std::size_t>(promptLength)) {
        throw PocketTTSError::processingFailed("Voice prompt of " + std::to_string(prompt.size())
            + " values cannot hold " + std::to_string(promptLength) + " frames of " + std::to_string(conditioningWidth)
            + " values");
    }
    KVCacheState state = emptyKVCacheState();
    // Each step takes the width-sized slice starting at frame * conditioningWidth. The text
    // embeddings follow, and each must hold at least conditioningWidth values or
    // createConditioningToken throws.
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(promptLength); ++frame) {
        runCondStep(
            createConditioningToken(prompt, frame * conditioningWidth, conditioningWidth), state, model, cancellation);
    }
    for (const std::vector<float>& embedding : textEmbeddings) {
        runCondStep(createConditioningToken(embedding, 0, conditioningWidth), state, model, cancellation);
    }
    // Returns a state with no holder, so the caches sit in state.caches and the next model that
    // runs starts from them.
    takeHeldCaches(state);
    logger().info("KV cache prefilled to position " + std::to_string(cachePosition(state)));
    return state;
}

long long PocketTtsSynthesizer::cachePosition(const KVCacheState& state)
{
    requireKVLayers(state);
    // Reports only the first layer's position, truncated toward zero by truncatedPosition.
    return truncatedPosition(readFloatArray(state.positions.front().multiArrayValue(), 1, "position0").front());
}

PocketTtsSynthesizer::FlowLMStepOutput PocketTtsSynthesizer::runFlowLMStep(const MultiArray& sequence,
    const MultiArray& bosEmb, KVCacheState& state, const Model& model, const Platform::CancellationToken& cancellation)
{
    requireKVLayers(state);
    FeatureMap inputs {
        { "sequence", FeatureValue::withMultiArray(sequence) },
        { "bos_emb", FeatureValue::withMultiArray(bosEmb) },
    };
    addPositionInputs(inputs, state);
    Platform::ml::ModelState& holder = cacheHolder(state, model, FlowLMStepKeys::cacheKeys, inputs);
    const auto outputs = PocketTtsPrediction::run(model, std::move(inputs), holder, cancellation);
    // Both outputs are checked before takeKVCacheOutputs, so a missing transformer output or EOS
    // logit throws without touching the positions.
    const auto transformerOut = PocketTtsPrediction::output(*outputs, "input");
    if (!transformerOut) {
        throw PocketTTSError::processingFailed("Missing flowlm_step transformer output");
    }
    const auto eos = PocketTtsPrediction::output(*outputs, "var_2582");
    if (!eos) {
        throw PocketTTSError::processingFailed("Missing flowlm_step EOS logit");
    }
    // Only the first value of the EOS output is used.
    const float eosLogit = readFloatArray(eos->multiArrayValue(), 1, "var_2582").front();
    takeKVCacheOutputs(*outputs, state, FlowLMStepKeys::cacheKeys, FlowLMStepKeys::positionKeys, "flowlm_step");
    return { transformerOut->multiArrayValue(), eosLogit };
}

MultiArray PocketTtsSynthesizer::reshapeToFlat(const MultiArray& tensor, std::size_t dim)
{
    // Reads the first dim values whatever the tensor's shape and lays them out as a [1, dim]
    // tensor; a tensor with fewer values throws.
    const std::vector<float> values = readFloatArray(tensor, dim, "input");
    return PocketTtsPrediction::floatTensor({ 1, static_cast<std::int64_t>(dim) }, values);
}

std::vector<float> PocketTtsSynthesizer::readFloatArray(
    const MultiArray& tensor, std::size_t count, const std::string& outputName)
{
    // A negative count() is treated as zero, so such a tensor fails the check unless count is 0.
    if (static_cast<std::size_t>(std::max<std::int64_t>(tensor.count(), 0)) < count) {
        throw PocketTTSError::processingFailed("Output '" + outputName + "' holds " + std::to_string(tensor.count())
            + " values, expected at least " + std::to_string(count));
    }
    std::vector<float> values(count);
    // With count 0 the data pointer is never read.
    if (count == 0) {
        return values;
    }
    if (tensor.isDense() && tensor.dataType() == Platform::ml::DataType::float32) {
        // Dense float32 is copied as one block, dense float16 is widened half by half, and any
        // other layout or type goes through value() element by element.
        std::memcpy(values.data(), tensor.dataPointer(), count * sizeof(float));
    } else if (tensor.isDense() && tensor.dataType() == Platform::ml::DataType::float16) {
        const auto* halves = static_cast<const std::uint16_t*>(tensor.dataPointer());
        for (std::size_t index = 0; index < count; ++index) {
            values[index] = Platform::ml::halfToFloat(halves[index]);
        }
    } else {
        for (std::size_t index = 0; index < count; ++index) {
            values[index] = static_cast<float>(tensor.value(static_cast<std::int64_t>(index)));
        }
    }
    return values;
}

} // namespace Murmuro
