/*
 * Wraps an FBANK model and a speaker embedding model for the offline pipeline. The constructor
 * checks that both model descriptions have the required named inputs and outputs. From those
 * descriptions it also derives the audio sample count, the weight frame count, both input shapes
 * and a batch limit. The extraction loop then prepares aligned input arrays with these helpers,
 * runs FBANK over a batch of windows, and runs the embedding model once per window and speaker
 * mask. A warmup runs one silent pass through both models before extraction.
 */
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/ProfilingLine.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Weight frame count used when the `weights` input gives no usable size.
constexpr std::int64_t fallbackWeightFrames = 589;
// Upper bound on modelBatchLimit_.
constexpr std::int64_t largestModelBatch = 32;

// Returns null when the model declares no feature under that name.
const FeatureDescription* describedFeature(
    const std::map<std::string, FeatureDescription>& descriptions, const std::string& name)
{
    const auto found = descriptions.find(name);
    return found == descriptions.end() ? nullptr : &found->second;
}

// A missing description fails, as does one without a multiarray constraint.
bool isMultiArray(const FeatureDescription* description)
{
    return description && description->hasMultiArrayConstraint();
}

// Entry i of a fallback shape, else its last entry, else 1; at least 1.
std::int64_t fallbackDimension(const MultiArray::Shape& fallback, std::size_t i)
{
    // For example, fallback {1, 1, 80000} gives 80000 for i = 5, and an empty fallback gives 1.
    const std::int64_t value = i < fallback.size() ? fallback[i] : (fallback.empty() ? 1 : fallback.back());
    return std::max<std::int64_t>(value, 1);
}

// Rank entries of 1 but the last, which is `last`.
MultiArray::Shape fallbackShape(std::int64_t rank, std::int64_t last)
{
    // Callers pass a rank of at least 2, so back() exists. For example, rank 3 and 80000 give {1,
    // 1, 80000}.
    MultiArray::Shape shape(static_cast<std::size_t>(rank), 1);
    shape.back() = last;
    return shape;
}

// Joins dimensions with "×" for the configuration log line.
std::string timesJoinedShape(const MultiArray::Shape& shape)
{
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : "×") + std::to_string(shape[i]);
    }
    return text;
}

} // namespace

OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<const Platform::ml::Model> fbankModel,
    std::shared_ptr<const Platform::ml::Model> embeddingModel, PLDATransform pldaTransform,
    OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel))
    , embeddingModel_(std::move(embeddingModel))
    , pldaTransform_(std::move(pldaTransform))
    , config_(std::move(config))
    , logger_("OfflineEmbedding")
    , memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
{
    // With a null model, an empty description stands in, so the feature checks below refuse it
    // instead of dereferencing null.
    static const Platform::ml::ModelDescription undescribed;
    const auto& fbank = fbankModel_ ? fbankModel_->modelDescription() : undescribed;
    const auto& embedding = embeddingModel_ ? embeddingModel_->modelDescription() : undescribed;

    const FeatureDescription* audio = describedFeature(fbank.inputDescriptionsByName, fbankInputName_);
    if (!isMultiArray(audio)) {
        refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    }
    const std::int64_t windowSamples = config_.samplesPerWindow();
    // Capped by the window length and at least 1. For example, a model taking 160000 samples with
    // an 80000-sample window gives 80000.
    audioSampleCount_ = std::max<std::int64_t>(1, std::min(resolveElementCount(audio, windowSamples), windowSamples));
    fbankInputShape_
        = sanitizedShape(*audio, fallbackShape(std::max<std::int64_t>(dimensionHint(*audio), 3), audioSampleCount_));

    if (!isMultiArray(describedFeature(fbank.outputDescriptionsByName, fbankOutputName_))) {
        refuse("FBANK model missing `fbank_features` multiarray output");
    }
    if (!isMultiArray(describedFeature(embedding.inputDescriptionsByName, fbankFeatureName_))) {
        refuse("Embedding model missing `fbank_features` multiarray input");
    }
    const FeatureDescription* weights = describedFeature(embedding.inputDescriptionsByName, weightInputName_);
    if (!isMultiArray(weights)) {
        refuse("Embedding model missing `weights` multiarray input");
    }
    // For example, a weights input of shape {1, 589} gives 589.
    weightFrameCount_ = std::max<std::int64_t>(1, resolveElementCount(weights, fallbackWeightFrames));
    weightInputShape_ = sanitizedShape(
        *weights, fallbackShape(std::max<std::int64_t>(dimensionHint(*weights), 2), weightFrameCount_));
    // Clamps the configured batch size to 1..32. For example, 64 gives 32 and 0 gives 1.
    modelBatchLimit_ = std::min(std::max<std::int64_t>(config_.embedding.batchSize, 1), largestModelBatch);
    if (!describedFeature(embedding.outputDescriptionsByName, embeddingOutputName_)) {
        refuse("Embedding model missing `embedding` multiarray output");
    }
    logger_.debug("Offline embedding configured with FBANK input " + fbankInputName_ + "["
        + timesJoinedShape(fbankInputShape_) + "] → " + fbankOutputName_ + "; embedding consumes " + fbankFeatureName_
        + " + " + weightInputName_ + "[" + timesJoinedShape(weightInputShape_)
        + "] (frames=" + std::to_string(weightFrameCount_) + "), maxBatch=" + std::to_string(modelBatchLimit_)
        + ", output=" + embeddingOutputName_);
}

// Logs, then throws, so callers never continue past a failed check.
void OfflineEmbeddingExtractor::refuse(const std::string& message) const
{
    logger_.error(message);
    throw OfflineDiarizationError::processingFailed(message);
}

// Prefers the last dimension when positive, then the one before it. For example, {1, 589} gives
// 589 and {589, 0} gives 589.
std::int64_t OfflineEmbeddingExtractor::resolveElementCount(const FeatureDescription* constraint, std::int64_t fallback)
{
    if (!constraint || constraint->shape.empty()) {
        return fallback;
    }
    const auto& shape = constraint->shape;
    if (shape.back() >= 1) {
        return shape.back();
    }
    if (shape.size() >= 2 && shape[shape.size() - 2] > 0) {
        return shape[shape.size() - 2];
    }
    return fallback;
}

// The rank from the first enumerated shape, else the fixed shape, else the range count. That count
// may be 0, which is why callers raise it to a minimum.
std::int64_t OfflineEmbeddingExtractor::dimensionHint(const FeatureDescription& constraint)
{
    if (!constraint.enumeratedShapes.empty() && !constraint.enumeratedShapes.front().empty()) {
        return static_cast<std::int64_t>(constraint.enumeratedShapes.front().size());
    }
    if (!constraint.shape.empty()) {
        return static_cast<std::int64_t>(constraint.shape.size());
    }
    return static_cast<std::int64_t>(constraint.sizeRangeForDimension.size());
}

// Non-positive entries take the fallback's entry. For example, {1, 0, -1} with fallback {1, 1,
// 80000} gives {1, 1, 80000}.
OfflineEmbeddingExtractor::Shape OfflineEmbeddingExtractor::sanitizedShape(const Shape& values, const Shape& fallback)
{
    Shape shape;
    const std::size_t count = values.empty() ? fallback.size() : values.size();
    for (std::size_t i = 0; i < count; ++i) {
        shape.push_back(!values.empty() && values[i] > 0 ? values[i] : fallbackDimension(fallback, i));
    }
    return shape;
}

// Precedence is the first enumerated shape, then the fixed shape, then each range's lower bound,
// and finally the fallback alone.
OfflineEmbeddingExtractor::Shape OfflineEmbeddingExtractor::sanitizedShape(
    const FeatureDescription& constraint, const Shape& fallback)
{
    if (!constraint.enumeratedShapes.empty() && !constraint.enumeratedShapes.front().empty()) {
        return sanitizedShape(constraint.enumeratedShapes.front(), fallback);
    }
    if (!constraint.shape.empty()) {
        return sanitizedShape(constraint.shape, fallback);
    }
    if (!constraint.sizeRangeForDimension.empty()) {
        Shape shape;
        for (std::size_t i = 0; i < constraint.sizeRangeForDimension.size(); ++i) {
            const std::int64_t lower = constraint.sizeRangeForDimension[i].lowerBound;
            shape.push_back(lower >= 1 ? lower : fallbackDimension(fallback, i));
        }
        return shape;
    }
    return sanitizedShape(Shape {}, fallback);
}

// A new aligned array per call; only the first n elements are written. For example, a 10000-sample
// tail window copies 10000 samples.
MultiArray OfflineEmbeddingExtractor::prepareFbankInput(const float* chunk, std::int64_t length) const
{
    const MultiArray input = memoryOptimizer_->createAlignedArray(fbankInputShape_, DataType::float32);
    const std::int64_t n = std::min({ input.count(), audioSampleCount_, length });
    if (n > 0) {
        memoryOptimizer_->optimizedCopy(std::span<const float>(chunk, static_cast<std::size_t>(n)), input, 0);
    }
    return input;
}

// Weights beyond weightFrameCount_ or the array's capacity are dropped.
MultiArray OfflineEmbeddingExtractor::prepareWeightsInput(std::span<const float> weights) const
{
    const MultiArray input = memoryOptimizer_->createAlignedArray(weightInputShape_, DataType::float32);
    const std::int64_t n = std::min({ input.count(), weightFrameCount_, static_cast<std::int64_t>(weights.size()) });
    if (n > 0) {
        memoryOptimizer_->optimizedCopy(weights.first(static_cast<std::size_t>(n)), input, 0);
    }
    return input;
}

// The runtime predicts one input at a time, so a batch is consecutive
// predictions; the count check still guards what the callers index.
std::vector<MultiArray> OfflineEmbeddingExtractor::runFbankBatch(const std::vector<MultiArray>& audioArrays) const
{
    std::vector<std::shared_ptr<Platform::ml::FeatureProvider>> results;
    results.reserve(audioArrays.size());
    for (const MultiArray& audio : audioArrays) {
        // All inputs are prefetched before any prediction starts.
        ANEOptimizer::prefetchToNeuralEngine(audio);
    }
    for (const MultiArray& audio : audioArrays) {
        results.push_back(fbankModel_->prediction(
            ZeroCopyDiarizerFeatureProvider({ { fbankInputName_, FeatureValue::withMultiArray(audio) } })));
    }
    if (results.size() != audioArrays.size()) {
        throw OfflineDiarizationError::processingFailed("FBANK batch produced " + std::to_string(results.size())
            + " outputs for " + std::to_string(audioArrays.size()) + " inputs");
    }
    std::vector<MultiArray> features;
    features.reserve(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        // A null provider or a missing or null output throws with the failing index.
        const auto value = results[i] ? results[i]->featureValue(fbankOutputName_) : std::nullopt;
        if (!value || value->multiArrayValue().isNull()) {
            throw OfflineDiarizationError::processingFailed(
                "FBANK model missing " + fbankOutputName_ + " output at batch index " + std::to_string(i));
        }
        features.push_back(value->multiArrayValue());
    }
    return features;
}

MultiArray OfflineEmbeddingExtractor::runFbankModel(const MultiArray& audioArray) const
{
    // Goes through the batch path so single runs get the same output checks.
    const auto features = runFbankBatch({ audioArray });
    if (features.empty()) {
        throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    }
    return features.front();
}

std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(
    const MultiArray& fbankFeatures, const MultiArray& weightsArray) const
{
    const auto output = embeddingModel_->prediction(
        ZeroCopyDiarizerFeatureProvider({ { fbankFeatureName_, FeatureValue::withMultiArray(fbankFeatures) },
            { weightInputName_, FeatureValue::withMultiArray(weightsArray) } }));
    const auto value = output ? output->featureValue(embeddingOutputName_) : std::nullopt;
    if (!value || value->multiArrayValue().isNull()) {
        throw OfflineDiarizationError::processingFailed("Embedding model missing " + embeddingOutputName_ + " output");
    }
    // Converted by element type: a float16 output must not be read as float32.
    const MultiArray& embedding = value->multiArrayValue();
    return embedding.leadingFloats(embedding.count());
}

void OfflineEmbeddingExtractor::performEmbeddingWarmup() const
{
    // Feeds a freshly created aligned array with no audio copied in, plus zero weights. The
    // embedding is discarded, and any error propagates to run, which logs it.
    const MultiArray silence = memoryOptimizer_->createAlignedArray(fbankInputShape_, DataType::float32);
    const MultiArray features = runFbankModel(silence);
    const std::vector<float> noWeights(static_cast<std::size_t>(weightFrameCount_), 0.0f);
    runEmbeddingModel(features, prepareWeightsInput(noWeights));
}

void OfflineEmbeddingExtractor::emitProfileLog(const std::string& message)
{
    // The static logger is built once and shared by every call.
    static const AppLogger profilingLogger("OfflineEmbedding");
    emitProfilingLine(message, profilingLogger);
}

} // namespace Murmuro
