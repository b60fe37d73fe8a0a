/*
 * Tests of what OfflineEmbeddingExtractor reads from its models' descriptions when it is built.
 * These are the FBANK input shape and audio sample count, the weights input shape and frame count,
 * the batch limit and the configuration log line. The tests also check which broken contracts it
 * refuses, and with what message. There are two ways to build models: describedModel wraps a
 * ScriptedModel around in-memory descriptions, while DescribedOnDisk writes real model folders
 * with description files and loads them through Platform::ml::Model::load, so shapes are read the
 * way the runtime reads them. The last test covers window lengths that cannot become a sample
 * count.
 */
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/testing/OfflineDiarizationErrorThrown.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Murmuro/testing/ScriptedOfflineEmbeddingModels.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace offline_extractor_tests {

using Murmuro::OfflineDiarizerConfig;
using Murmuro::OfflineEmbeddingExtractor;
using Murmuro::PLDATransform;
using Murmuro::testing::offlineDiarizationErrorThrownBy;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::ScriptedOfflineEmbeddingModels;
using Murmuro::testing::SystemLogRecorder;
using Platform::ml::FeatureDescription;
using Platform::ml::FeatureType;
using Platform::ml::ModelDescription;
using Platform::ml::SizeRange;
using ::testing::ElementsAre;
using Kind = Murmuro::OfflineDiarizationErrorKind;
using Shape = Platform::ml::MultiArray::Shape;
using Descriptions = std::map<std::string, FeatureDescription>;

// Prediction always returns an empty map; only the description matters to the constructor checks.
std::shared_ptr<ScriptedModel> describedModel(Descriptions inputs, Descriptions outputs)
{
    return std::make_shared<ScriptedModel>([](const auto&) { return Platform::ml::FeatureMap {}; },
        Platform::ml::ModelConfiguration {}, ModelDescription { std::move(inputs), std::move(outputs) });
}

// Features are keyed by name, so a later feature with the same name replaces an earlier one.
Descriptions described(std::vector<FeatureDescription> features)
{
    Descriptions byName;
    for (auto& feature : features) {
        byName[feature.name] = feature;
    }
    return byName;
}

// Builds the smallest contract the extractor accepts. FBANK maps the given audio input to
// fbank_features, and the embedding model takes fbank_features plus the given weights and outputs
// embedding.
OfflineEmbeddingExtractor extractorFor(
    const FeatureDescription& audio, const FeatureDescription& weights, std::int64_t batchSize = 32)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.embedding.batchSize = batchSize;
    return OfflineEmbeddingExtractor(describedModel(described({ audio }), described({ { .name = "fbank_features" } })),
        describedModel(described({ { .name = "fbank_features" }, weights }), described({ { .name = "embedding" } })),
        PLDATransform(nullptr, {}), config);
}

// Models as the runtime loads them: one module written once, the
// description files of each case written beside a copy of it.
class DescribedOnDisk {
public:
    DescribedOnDisk()
    {
        // Each module is written once into the scratch root; every case copies it instead of
        // rewriting it.
        Platform::ml::ScriptModelWriter::write(scratch_ / "FBank.mlmodelc", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"fbank_features": inputs["audio"]}
)");
        Platform::ml::ScriptModelWriter::write(scratch_ / "Embedding.mlmodelc", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"embedding": inputs["weights"]}
)");
    }

    OfflineEmbeddingExtractor extractor(const FeatureDescription& audio, const FeatureDescription& weights)
    {
        // Incrementing first gives folders 1, 2, 3 and so on, so each extractor loads description
        // files written only for it.
        const auto folder = scratch_ / std::to_string(++cases_);
        return OfflineEmbeddingExtractor(model("FBank.mlmodelc", folder, { audio }, { { .name = "fbank_features" } }),
            model("Embedding.mlmodelc", folder, { { .name = "fbank_features" }, weights }, { { .name = "embedding" } }),
            PLDATransform(nullptr, {}), OfflineDiarizerConfig::defaultConfig());
    }

private:
    std::shared_ptr<const Platform::ml::Model> model(const std::string& name, const std::filesystem::path& folder,
        const std::vector<FeatureDescription>& inputs, const std::vector<FeatureDescription>& outputs)
    {
        std::filesystem::create_directories(folder);
        // A .mlmodelc bundle is a directory, so it is copied recursively before its descriptions
        // are written beside the copy.
        std::filesystem::copy(scratch_ / name, folder / name, std::filesystem::copy_options::recursive);
        Platform::ml::ModelDescriptionFile::write(folder / name, inputs);
        Platform::ml::ModelDescriptionFile::writeOutputs(folder / name, outputs);
        return Platform::ml::Model::load(folder / name);
    }

    // Owns every folder and copy; the loaded models are read from inside it.
    ScratchDirectory scratch_;
    int cases_ = 0;
};

TEST(OfflineEmbeddingExtractor, TakesItsInputShapesFromTheModelDescriptions)
{
    const FeatureDescription audio { .name = "audio", .shape = { 1, 1, 160000 } };
    const FeatureDescription weights { .name = "weights", .shape = { 1, 589 } };
    // In these cases the audio count follows the last dimension only up to one window: 240000
    // stays 160000, while an open {1,-1,80} becomes shape {1,1,80} with count 80. Size ranges with
    // lower bounds 1, 0 and 4000 give shape {1,1,4000} but keep count 160000. A weights input with
    // no shape falls back to {1,589}. A zero last dimension becomes 1. The first enumerated shape,
    // {2,300}, is used as the input shape while the frame count stays 589.
    const struct {
        const char* name;
        FeatureDescription audio;
        FeatureDescription weights;
        Shape fbankInputShape;
        std::int64_t audioSampleCount;
        Shape weightInputShape;
        std::int64_t weightFrameCount;
    } cases[] = {
        { "one window", audio, weights, { 1, 1, 160000 }, 160000, { 1, 589 }, 589 },
        // The input is larger than a window: the rest of it stays zero.
        { "a longer input", { .name = "audio", .shape = { 1, 1, 240000 } }, weights, { 1, 1, 240000 }, 160000,
            { 1, 589 }, 589 },
        { "an open dimension", { .name = "audio", .shape = { 1, -1, 80 } }, weights, { 1, 1, 80 }, 80, { 1, 589 },
            589 },
        { "weights without a shape", audio, { .name = "weights" }, { 1, 1, 160000 }, 160000, { 1, 589 }, 589 },
        { "a zero last dimension", audio, { .name = "weights", .shape = { 1, 0 } }, { 1, 1, 160000 }, 160000, { 1, 1 },
            1 },
        { "enumerated shapes first", audio,
            { .name = "weights", .shape = { 1, 589 }, .enumeratedShapes = { { 2, 300 }, { 1, 589 } } },
            { 1, 1, 160000 }, 160000, { 2, 300 }, 589 },
        { "size ranges", { .name = "audio", .sizeRangeForDimension = { { 1, 1 }, { 0, std::nullopt }, { 4000, {} } } },
            weights, { 1, 1, 4000 }, 160000, { 1, 589 }, 589 },
    };
    DescribedOnDisk models;
    for (const auto& c : cases) {
        const auto extractor = models.extractor(c.audio, c.weights);
        EXPECT_EQ(extractor.fbankInputShape(), c.fbankInputShape) << c.name;
        EXPECT_EQ(extractor.audioSampleCount(), c.audioSampleCount) << c.name;
        EXPECT_EQ(extractor.weightInputShape(), c.weightInputShape) << c.name;
        EXPECT_EQ(extractor.weightFrameCount(), c.weightFrameCount) << c.name;
    }

    // A non-positive batch size becomes 1, sizes up to 32 are kept, and larger ones are capped at
    // 32.
    const std::pair<std::int64_t, std::int64_t> batchLimits[]
        = { { 0, 1 }, { -3, 1 }, { 7, 7 }, { 32, 32 }, { 100, 32 } };
    for (const auto& [batchSize, limit] : batchLimits) {
        EXPECT_EQ(extractorFor(audio, weights, batchSize).modelBatchLimit(), limit) << batchSize;
    }

    SystemLogRecorder log("OfflineEmbedding");
    // The weights description has no shape here, so the log line shows the filled-in [1×589] and
    // frames=589.
    extractorFor(audio, { .name = "weights" });
    EXPECT_THAT(log.messages(),
        ElementsAre("Offline embedding configured with FBANK input audio[1×1×160000] → fbank_features; embedding "
                    "consumes fbank_features + weights[1×589] (frames=589), maxBatch=32, output=embedding"));
}

TEST(OfflineEmbeddingExtractor, RefusesModelsThatBreakTheContractWithTheFirstBrokenRule)
{
    const auto audio = described({ { .name = "audio", .shape = { 1, 1, 160000 } } });
    const auto features = described({ { .name = "fbank_features" } });
    const auto embeddingInputs = described({ { .name = "fbank_features" }, { .name = "weights" } });
    const auto embeddingOutput = described({ { .name = "embedding" } });
    // Gives a feature of int64 type, so the name exists but is not a multiarray.
    const auto notAnArray
        = [](const char* name) { return described({ { .name = name, .type = FeatureType::int64 } }); };
    // Checks run in the order audio input, fbank_features output, fbank_features input, weights
    // input, embedding output. Only the first failure is reported, as the second case shows: it
    // breaks two rules but names audio.
    const struct {
        const char* name;
        Descriptions fbankInputs, fbankOutputs, embeddingInputs, embeddingOutputs;
        // The last case accepts an int64 embedding output, so the embedding output is checked by
        // name only. fbank_features, by contrast, is refused when it is not an array.
        std::string message; // empty: accepted
    } cases[] = {
        { "no audio", {}, features, embeddingInputs, embeddingOutput,
            "FBANK model is missing `audio` multiarray input; required for offline pipeline" },
        { "audio not an array, and no weights", notAnArray("audio"), features,
            described({ { .name = "fbank_features" } }), embeddingOutput,
            "FBANK model is missing `audio` multiarray input; required for offline pipeline" },
        { "no features out", audio, {}, embeddingInputs, embeddingOutput,
            "FBANK model missing `fbank_features` multiarray output" },
        { "features out not an array", audio, notAnArray("fbank_features"), embeddingInputs, embeddingOutput,
            "FBANK model missing `fbank_features` multiarray output" },
        { "no features in", audio, features, described({ { .name = "weights" } }), embeddingOutput,
            "Embedding model missing `fbank_features` multiarray input" },
        { "no weights", audio, features, described({ { .name = "fbank_features" } }), embeddingOutput,
            "Embedding model missing `weights` multiarray input" },
        { "no embedding out", audio, features, embeddingInputs, {},
            "Embedding model missing `embedding` multiarray output" },
        { "an embedding of any type", audio, features, embeddingInputs, notAnArray("embedding"), "" },
    };
    for (const auto& c : cases) {
        SystemLogRecorder log("OfflineEmbedding");
        const auto build = [&] {
            OfflineEmbeddingExtractor(describedModel(c.fbankInputs, c.fbankOutputs),
                describedModel(c.embeddingInputs, c.embeddingOutputs), PLDATransform(nullptr, {}),
                OfflineDiarizerConfig::defaultConfig());
        };
        // An empty message means the constructor must not throw.
        if (c.message.empty()) {
            EXPECT_NO_THROW(build()) << c.name;
            continue;
        }
        const auto error = offlineDiarizationErrorThrownBy(build);
        EXPECT_EQ(error.kind(), Kind::processingFailed) << c.name;
        EXPECT_EQ(error.detail(), c.message) << c.name;
        // Each refusal also writes exactly one error line to the system log, carrying the same
        // text as the error.
        EXPECT_THAT(
            log.lines(), ElementsAre(SystemLogRecorder::Line { Murmuro::AppLogger::SystemLogType::error, c.message }))
            << c.name;
    }
}

TEST(OfflineEmbeddingExtractor, RefusesAWindowLengthThatIsNoSampleCount)
{
    ScriptedOfflineEmbeddingModels models;
    // None of these can become a 64-bit sample count: infinity and NaN have no integer value, and
    // 1e300 times any practical sample rate is far above the int64 range.
    for (const double seconds :
        { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300 }) {
        auto config = OfflineDiarizerConfig::defaultConfig();
        config.segmentation.windowDurationSeconds = seconds;
        EXPECT_EQ(offlineDiarizationErrorThrownBy([&] { models.extractor(config); }).kind(), Kind::invalidConfiguration)
            << seconds;
    }
}

} // namespace offline_extractor_tests
