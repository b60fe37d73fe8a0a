/*
 * Builds three in-process scripted models (a filter-bank stage, an embedding stage and a rho
 * stage) whose answers are simple arithmetic on their inputs. Each prediction's inputs are
 * recorded under one shared mutex so tests can read them back from any thread. The filter-bank
 * model reduces its audio to the first sample. The embedding model carries that value and the sum
 * of its weights into embedding slots 0 and 1. The rho model maps each embedding row to 128
 * values. extractor() wires the three models together, and scriptedOfflineRho repeats the rho
 * arithmetic so tests can compute the values they expect.
 */
#include "Murmuro/testing/ScriptedOfflineEmbeddingModels.h"

namespace Murmuro::testing {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::ModelDescription;
using Platform::ml::MultiArray;

namespace {

// Asks for as many leading floats as the array holds elements, so every element comes back as a
// flat float vector.
std::vector<float> everyValueOf(const MultiArray& array)
{
    return array.leadingFloats(array.count());
}

} // namespace

ScriptedOfflineEmbeddingModels::ScriptedOfflineEmbeddingModels(
    MultiArray::Shape audioShape, MultiArray::Shape weightsShape)
{
    // Only "audio" and "weights" take the constructor's shapes; the intermediate "fbank_features"
    // is always a single [1, 1] value, which the embedding model reads back as a scalar.
    ModelDescription fbankDescription { { { "audio", FeatureDescription { .name = "audio", .shape = audioShape } } },
        { { "fbank_features", FeatureDescription { .name = "fbank_features", .shape = { 1, 1 } } } } };
    ModelDescription embeddingDescription {
        { { "fbank_features", FeatureDescription { .name = "fbank_features", .shape = { 1, 1 } } },
            { "weights", FeatureDescription { .name = "weights", .shape = weightsShape } } },
        { { "embedding", FeatureDescription { .name = "embedding", .shape = { 1, 256 } } } }
    };
    fbank = std::make_shared<ScriptedModel>(
        [this](const FeatureProvider& input) {
            // The lock covers only the append, so the answer itself is built outside the critical
            // section.
            const auto audio = everyValueOf(input.featureValue("audio")->multiArrayValue());
            {
                std::lock_guard lock(mutex_);
                fbankInputs_.push_back(audio);
            }
            // For example, audio starting with 0.25 answers fbank_features [[0.25]].
            return FeatureMap { { "fbank_features",
                FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1 }, audio.front())) } };
        },
        Platform::ml::ModelConfiguration {}, fbankDescription);
    embedding = std::make_shared<ScriptedModel>(
        [this](const FeatureProvider& input) {
            // Only the recording and the sum use the weights; their values never reach the output
            // except through that sum.
            const auto weights = everyValueOf(input.featureValue("weights")->multiArrayValue());
            {
                std::lock_guard lock(mutex_);
                weightInputs_.push_back(weights);
            }
            float sum = 0;
            for (const float w : weights) {
                sum += w;
            }
            MultiArray output({ 1, 256 }, DataType::float32);
            // For example, fbank_features 0.25 and weights {0.5, 0.5, 1} give embedding slots 0.25
            // and 2.
            output.setValue(0, ScriptedModel::inputValue(input, "fbank_features"));
            output.setValue(1, sum);
            return FeatureMap { { "embedding", FeatureValue::withMultiArray(output) } };
        },
        Platform::ml::ModelConfiguration {}, embeddingDescription);
    // This model gets no model description or configuration, unlike the other two, and reads its
    // "embeddings" input as [batch, width] with width at least 256.
    rho = std::make_shared<ScriptedModel>([this](const FeatureProvider& input) {
        const MultiArray embeddings = input.featureValue("embeddings")->multiArrayValue();
        // The first dimension is the batch, which is recorded so tests can see how predictions
        // were grouped.
        const std::int64_t batch = embeddings.shape()[0];
        {
            std::lock_guard lock(mutex_);
            rhoBatches_.push_back(batch);
        }
        MultiArray output({ batch, 128 }, DataType::float32);
        for (std::int64_t b = 0; b < batch; ++b) {
            for (std::int64_t j = 0; j < 128; ++j) {
                // For example, e[b][0] = 3 and e[b][128] = 1 give rho[b][0] = 2 × 3 − 1 = 5.
                output.setValue({ b, j }, 2.0 * embeddings.value({ b, j }) - embeddings.value({ b, 128 + j }));
            }
        }
        return FeatureMap { { "rho", FeatureValue::withMultiArray(output) } };
    });
}

OfflineEmbeddingExtractor ScriptedOfflineEmbeddingModels::extractor(const OfflineDiarizerConfig& config) const
{
    // Every extractor made here shares the same three model objects, so the inputs seen through
    // all of them land in the same records.
    return OfflineEmbeddingExtractor(fbank, embedding, PLDATransform(rho, {}), config);
}

std::vector<std::vector<float>> ScriptedOfflineEmbeddingModels::fbankInputs() const
{
    // Returns a copy taken under the lock, so a test may read while predictions are still running.
    std::lock_guard lock(mutex_);
    return fbankInputs_;
}

std::vector<std::vector<float>> ScriptedOfflineEmbeddingModels::weightInputs() const
{
    std::lock_guard lock(mutex_);
    return weightInputs_;
}

std::vector<std::int64_t> ScriptedOfflineEmbeddingModels::rhoBatches() const
{
    std::lock_guard lock(mutex_);
    return rhoBatches_;
}

// The embedding must hold at least 256 values; the arithmetic is done in float and then widened to
// double.
std::vector<double> scriptedOfflineRho(const std::vector<float>& embedding)
{
    std::vector<double> rho(128);
    for (std::size_t j = 0; j < 128; ++j) {
        rho[j] = static_cast<double>(2.0f * embedding[j] - embedding[128 + j]);
    }
    return rho;
}

} // namespace Murmuro::testing
