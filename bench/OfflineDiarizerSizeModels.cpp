/*
 * Writes a model cache of four random-weight TorchScript models shaped like the diarization set
 * (segmentation, FBank, embedding, PldaRho) plus PLDA parameters, and returns each model's
 * parameter count. It also builds scripted models that cost nothing: each answers from a map keyed
 * by batch size, built on first use and reused. The shared frame constants tie the written models'
 * shapes to those answers, so a change to one must follow in the other.
 */
#include "OfflineDiarizerSizeModels.h"

#include "SpeakerNetworkSources.h"

#include "Murmuro/testing/OfflineDiarizerTestModels.h"

#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace bench {

namespace {

using Murmuro::testing::ScriptedModel;
using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::ModelDescription;
using Platform::ml::MultiArray;
using Platform::ml::ScriptModelWriter;

// 998 follows from the FBank model's framing: 160000 samples cut into 400-sample frames every 160
// give (160000 - 400) / 160 + 1 = 998 (rounded down).
constexpr std::int64_t segmentationFrames = 589;
constexpr std::int64_t fbankFrames = 998;

std::int64_t writeSegmentation(const std::filesystem::path& folder)
{
    // A fixed seed per model makes every run write the same weights, so parameter counts and
    // timings stay comparable.
    std::mt19937 random(17);
    Weights weights;
    // The network's logits are weighted 0.01 and voice_turns 100, so voice_turns dominates the
    // output while the whole network still has to run.
    const std::string source = segmentationNetwork(weights, 8, random) + voiceTurns(8) + R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"]
    return {"segments": 0.01 * self.segmentation_logits(audio) + 100.0 * self.voice_turns(audio)}
)";
    // The model takes a batch of 32 windows of 160000 samples and gives 589 frames of 8 values per
    // window.
    ScriptModelWriter::write(folder, source, weights, { { .name = "audio", .shape = { 32, 1, 160000 } } },
        { { .name = "segments", .shape = { 32, segmentationFrames, 8 } } });
    return parameterCount(weights);
}

std::int64_t writeFbank(const std::filesystem::path& folder)
{
    std::mt19937 random(51);
    Weights weights;
    // Each 400-sample frame is projected onto 80 values; the log of their absolute value plus
    // 1e-06 keeps zero projections finite.
    addWeights(weights, "filterbank", { 400, 80 }, 400, random);
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    frames = inputs["audio"].reshape([1, -1]).unfold(1, 400, 160)
    return {"fbank_features": torch.log(torch.abs(torch.matmul(frames, self.filterbank)) + 1e-06)}
)",
        weights, { { .name = "audio", .shape = { 1, 1, 160000 } } },
        { { .name = "fbank_features", .shape = { 1, fbankFrames, 80 } } });
    return parameterCount(weights);
}

std::int64_t writeEmbedding(const std::filesystem::path& folder)
{
    std::mt19937 random(34);
    Weights weights;
    // The embedding takes one window's features and the segmentation's per-frame weights, reshaped
    // to [1, 589].
    const std::string source = speakerEmbeddingNetwork(weights, random) + R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"embedding": self.embed(inputs["fbank_features"], inputs["weights"].reshape([1, -1]))}
)";
    ScriptModelWriter::write(folder, source, weights,
        { { .name = "fbank_features", .shape = { 1, fbankFrames, 80 } },
            { .name = "weights", .shape = { 1, segmentationFrames } } },
        { { .name = "embedding", .shape = { 1, 256 } } });
    return parameterCount(weights);
}

std::int64_t writePldaRho(const std::filesystem::path& folder)
{
    std::mt19937 random(68);
    Weights weights;
    // A 256-value mean and a 256 by 128 projection: 256 + 32768 parameters.
    addWeights(weights, "mean", { 256 }, 256, random);
    addWeights(weights, "lda", { 256, 128 }, 256, random);
    // 11.313708498984761 squared is 128, so each rho row is scaled to a norm equal to the square
    // root of its dimension.
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = torch.matmul(inputs["embeddings"] - self.mean, self.lda)
    norm = (x * x).sum(1, keepdim=True).sqrt().clamp(min=1e-06)
    return {"rho": x / norm * 11.313708498984761}
)",
        weights, { { .name = "embeddings", .shape = { 32, 256 } } }, { { .name = "rho", .shape = { 32, 128 } } });
    return parameterCount(weights);
}

// Speaker 0, then both, then speaker 1, then nobody: one-hot logits.
MultiArray typicalWindows(std::int64_t batch)
{
    MultiArray logits({ batch, segmentationFrames, 8 }, DataType::float32);
    auto* values = static_cast<float*>(logits.dataPointer());
    // Value k of frame f in window b sits at (b * 589 + f) * 8 + k: window 1, frame 0, value 1 is
    // index 4713.
    for (std::int64_t b = 0; b < batch; ++b) {
        for (std::int64_t f = 0; f < segmentationFrames; ++f) {
            // Frames 0 to 199 take value 1, 200 to 249 value 4, 250 to 449 value 2, and 450 to 588
            // value 0.
            const int winner = f < 200 ? 1 : f < 250 ? 4 : f < 450 ? 2 : 0;
            values[(b * segmentationFrames + f) * 8 + winner] = 10.0f;
        }
    }
    return logits;
}

// The same answer for every batch size, made once per size.
class AnswersBySize {
public:
    explicit AnswersBySize(std::function<FeatureMap(std::int64_t)> make)
        : make_(std::move(make))
    {
    }

    const FeatureMap& answer(std::int64_t size)
    {
        // The lock matters because segmentation runs on its own thread beside extraction. The
        // returned reference stays valid after the lock is released, because later insertions into
        // a std::map never move existing entries.
        std::lock_guard lock(mutex_);
        auto found = answers_.find(size);
        if (found == answers_.end()) {
            found = answers_.emplace(size, make_(size)).first;
        }
        return found->second;
    }

private:
    std::function<FeatureMap(std::int64_t)> make_;
    std::mutex mutex_;
    std::map<std::int64_t, FeatureMap> answers_;
};

std::shared_ptr<ScriptedModel> answering(
    const std::string& inputName, std::function<FeatureMap(std::int64_t)> make, ModelDescription description = {})
{
    auto answers = std::make_shared<AnswersBySize>(std::move(make));
    auto model = std::make_shared<ScriptedModel>(
        [answers, inputName](const Platform::ml::FeatureProvider& input) {
            // The answer is chosen by the first dimension of the named input, which is its batch
            // size.
            return answers->answer(input.featureValue(inputName)->multiArrayValue().shape()[0]);
        },
        Platform::ml::ModelConfiguration {}, std::move(description));
    model->ignoreOutputBackings();
    return model;
}

} // namespace

OfflineDiarizerSizeModels::ParameterCounts OfflineDiarizerSizeModels::write(
    const std::filesystem::path& repositoryFolder)
{
    ParameterCounts counts;
    counts.segmentation = writeSegmentation(repositoryFolder / "Segmentation.mlmodelc");
    counts.fbank = writeFbank(repositoryFolder / "FBank.mlmodelc");
    counts.embedding = writeEmbedding(repositoryFolder / "Embedding.mlmodelc");
    counts.pldaRho = writePldaRho(repositoryFolder / "PldaRho.mlmodelc");
    // The PLDA psi is 128 ones, written base64-encoded.
    Murmuro::testing::OfflineDiarizerTestModels::writePldaParameters(repositoryFolder / "plda-parameters.json",
        Murmuro::testing::OfflineDiarizerTestModels::base64Floats(std::vector<float>(128, 1.0f)));
    return counts;
}

CostlessOfflineModels CostlessOfflineModels::make()
{
    // One features value is shared by every FBank answer, whatever the batch size.
    const auto features = FeatureValue::withMultiArray(MultiArray({ 1, fbankFrames, 80 }, DataType::float32));
    MultiArray embedding({ 1, 256 }, DataType::float32);
    // Only the first of the 256 values is set, so every embedding is the same.
    embedding.setValue(0, 1.0);
    const auto embeddingValue = FeatureValue::withMultiArray(embedding);
    const auto described = [](std::vector<FeatureDescription> inputs, std::vector<FeatureDescription> outputs) {
        ModelDescription description;
        for (auto& input : inputs) {
            description.inputDescriptionsByName[input.name] = input;
        }
        for (auto& output : outputs) {
            description.outputDescriptionsByName[output.name] = output;
        }
        return description;
    };
    CostlessOfflineModels models;
    // Segmentation gets no description, unlike FBank and embedding, whose descriptions give their
    // feature names and shapes.
    models.segmentation = answering("audio", [](std::int64_t batch) {
        return FeatureMap { { "segments", FeatureValue::withMultiArray(typicalWindows(batch)) } };
    });
    models.fbank = answering(
        "audio",
        [features](std::int64_t) {
            return FeatureMap { { "fbank_features", features } };
        },
        described({ { .name = "audio", .shape = { 1, 1, 160000 } } }, { { .name = "fbank_features" } }));
    models.embedding = answering(
        "weights",
        [embeddingValue](std::int64_t) {
            return FeatureMap { { "embedding", embeddingValue } };
        },
        described({ { .name = "fbank_features" }, { .name = "weights", .shape = { 1, segmentationFrames } } },
            { { .name = "embedding" } }));
    // rho is a fresh array of 0.1 for each batch size, of shape batch by 128.
    models.pldaRho = answering("embeddings", [](std::int64_t batch) {
        return FeatureMap { { "rho", FeatureValue::withMultiArray(ScriptedModel::filledArray({ batch, 128 }, 0.1)) } };
    });
    return models;
}

} // namespace bench
