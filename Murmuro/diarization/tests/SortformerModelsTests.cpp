/*
 * Tests SortformerModels, SortformerFeatureLoader and the configuration checks that those two
 * share with SortformerStreamingState. Most tests run against ScriptedSortformer, which records
 * each main-model call so a test can read back what staging wrote into the fixed-shape input
 * arrays. The loading tests run in a ModelHubTest sandbox whose loopback hub serves the compiled
 * test model under every bundle name and counts requests, so a test can show which bundle a hub
 * load fetched and that a refused configuration fetched nothing. Feature-loader expectations
 * follow from 160 samples per mel frame: 16000 samples give 100 frames and 16640 give 104.
 */
#include "Murmuro/diarization/SortformerFeatureLoader.h"
#include "Murmuro/diarization/SortformerModels.h"
#include "Murmuro/diarization/SortformerStreamingState.h"
#include "Murmuro/diarization/tests/SortformerFixtures.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/SortformerError.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/PlatformError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Murmuro::SortformerConfig;
using Murmuro::SortformerErrorKind;
using Murmuro::SortformerFeatureLoader;
using Murmuro::SortformerModels;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::ScriptedModel;
using Murmuro::testing::ScriptedSortformer;
using Murmuro::testing::sortformerErrorOf;
using Platform::ml::ComputeUnits;
using Platform::ml::DataType;

const std::string kHubRepo = "Ondaria/diar-streaming-sortformer-coreml";

std::vector<float> filled(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

// A first call fills every row with nonzero values, then a shorter call with an empty cache and
// FIFO follows. Staging must copy only the given frames and zero the rest, so nothing from the
// earlier call survives: the last 8 of the 112 chunk rows and the whole cache and FIFO read 0.
TEST(SortformerModels, StagingFillsTheArraysAndClearsWhatTheInputsLeave)
{
    ScriptedSortformer fake;
    SortformerModels models = fake.models();
    // Default shapes: the chunk holds 112 mel frames of 128 bins, the FIFO 40 and the cache 188
    // embeddings of 512 values.
    EXPECT_EQ(models.chunkArray.shape(), (Platform::ml::MultiArray::Shape { 1, 112, 128 }));
    EXPECT_EQ(models.fifoArray.shape(), (Platform::ml::MultiArray::Shape { 1, 40, 512 }));
    EXPECT_EQ(models.spkcacheArray.shape(), (Platform::ml::MultiArray::Shape { 1, 188, 512 }));
    EXPECT_TRUE(models.chunkArray.isANEAligned());
    EXPECT_EQ(models.compilationDuration, 0.25);

    const auto config = SortformerConfig::defaultConfig();
    models.runMainModel(filled(112 * 128, 2.0f), 112, filled(188 * 512, 4.0f), 188, filled(40 * 512, 3.0f), 40, config);
    const auto output = models.runMainModel(filled(104 * 128, 1.0f), 104, {}, 0, {}, 0, config);
    ASSERT_EQ(fake.calls.size(), 2u);
    const auto& call = fake.calls[1];
    EXPECT_EQ(call.chunkLengths, 104);
    EXPECT_EQ(call.spkcacheLengths, 0);
    EXPECT_EQ(call.fifoLengths, 0);
    const std::vector<float> staged(call.chunk.begin(), call.chunk.begin() + 104 * 128);
    const std::vector<float> tail(call.chunk.begin() + 104 * 128, call.chunk.end());
    EXPECT_EQ(staged, filled(104 * 128, 1.0f));
    EXPECT_EQ(tail, filled(8 * 128, 0.0f));
    EXPECT_EQ(call.spkcache, filled(188 * 512, 0.0f));
    EXPECT_EQ(call.fifo, filled(40 * 512, 0.0f));

    // 104 mel frames give ⌈104 ÷ 8⌉ = 13 chunk frames, each with 4 speaker probabilities (0.9 for
    // speaker 0) and 512 embedding values from the fake.
    EXPECT_EQ(output.chunkLength, 13);
    EXPECT_EQ(output.predictions.size(), 13u * 4);
    EXPECT_EQ(output.predictions[0], 0.9f);
    EXPECT_EQ(output.chunkEmbeddings, filled(13 * 512, 1.0f));
}

TEST(SortformerModels, HalfPrecisionEmbeddingsAreWidened)
{
    ScriptedSortformer fake;
    fake.halfEmbeddings = true;
    fake.embeddingValue = 0.333f;
    SortformerModels models = fake.models();
    // 112 mel frames give 14 chunk frames.
    const auto output
        = models.runMainModel(filled(112 * 128, 0.0f), 112, {}, 0, {}, 0, SortformerConfig::defaultConfig());
    // The expected value makes the same float→half→float round trip, because 0.333 changes in half
    // precision. The test checks that the embeddings are widened, not that they equal the original
    // float.
    EXPECT_EQ(output.chunkEmbeddings, filled(14 * 512, Platform::ml::halfToFloat(Platform::ml::floatToHalf(0.333f))));
}

TEST(SortformerModels, MissingOrUnreadableOutputsAreInferenceFailures)
{
    const std::string missingOutputs = "Inference failed: Missing model outputs";
    const std::string missingEmbeddings = "Inference failed: Missing chunk_pre_encoder_embs_out";
    // Each case drops one output or answers it with the wrong shape or element type. An empty or
    // float lengths array counts as missing, like an absent one. Problems with the predictions or
    // lengths give the generic message; problems with the embeddings name that output.
    const struct {
        const char* what;
        std::set<std::string> omitted;
        std::map<std::string, Platform::ml::MultiArray> replaced;
        std::string message;
    } cases[] = {
        { "no speaker_preds", { "speaker_preds" }, {}, missingOutputs },
        { "no lengths", { "chunk_pre_encoder_lengths_out" }, {}, missingOutputs },
        { "empty lengths", {},
            { { "chunk_pre_encoder_lengths_out", Platform::ml::MultiArray({ 0 }, DataType::int32) } }, missingOutputs },
        { "lengths as floats", {}, { { "chunk_pre_encoder_lengths_out", ScriptedModel::filledArray({ 1 }, 14.0) } },
            missingOutputs },
        { "no embeddings", { "chunk_pre_encoder_embs_out" }, {}, missingEmbeddings },
        { "embeddings as integers", {},
            { { "chunk_pre_encoder_embs_out", ScriptedModel::filledArray({ 1, 14, 512 }, 1.0, DataType::int32) } },
            missingEmbeddings },
    };
    for (const auto& c : cases) {
        // A fresh fake for each case, so omissions and replacements from one case never carry into
        // the next.
        ScriptedSortformer fake;
        fake.omittedOutputs = c.omitted;
        fake.replacedOutputs = c.replaced;
        SortformerModels models = fake.models();
        const auto error = sortformerErrorOf([&] {
            models.runMainModel(filled(112 * 128, 0.0f), 112, {}, 0, {}, 0, SortformerConfig::defaultConfig());
        });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), SortformerErrorKind::inferenceFailed) << c.what;
        EXPECT_EQ(error->what(), c.message) << c.what;
    }
}

TEST(SortformerModels, PredictionErrorsPassThroughAndCountsMustFit32Bits)
{
    ScriptedSortformer fake;
    // The first call throws the fake's error, which must reach the caller as a std::runtime_error
    // rather than a SortformerError.
    fake.failingCall = 1;
    SortformerModels models = fake.models();
    const auto config = SortformerConfig::defaultConfig();
    EXPECT_THROW(models.runMainModel({}, 0, {}, 0, {}, 0, config), std::runtime_error);
    const auto error = sortformerErrorOf([&] {
        // A chunk count of 2³¹ cannot be passed as a 32-bit length. It is refused as invalidState,
        // and the fake records one call across both attempts.
        models.runMainModel({}, std::int64_t { std::numeric_limits<std::int32_t>::max() } + 1, {}, 0, {}, 0, config);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SortformerErrorKind::invalidState);
    EXPECT_EQ(fake.calls.size(), 1u);
}

TEST(SortformerModels, TheDefaultConfigurationFollowsCI)
{
    ScopedEnvironment environment;
    environment.unset("CI");
    // With CI unset, the default uses all compute units and allows low-precision accumulation on
    // the GPU.
    EXPECT_EQ(SortformerModels::defaultConfiguration().computeUnits, ComputeUnits::all);
    EXPECT_TRUE(SortformerModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);
    // Even an empty or "false" CI switches to CPU and Neural Engine: whether the variable is
    // present decides, not its value.
    for (const std::string value : { "", "false" }) {
        environment.set("CI", value);
        EXPECT_EQ(SortformerModels::defaultConfiguration().computeUnits, ComputeUnits::cpuAndNeuralEngine) << value;
    }
}

// Each user of a configuration refuses an unsupported one before it sizes a
// buffer or multiplies a frame count: configurationError, never an
// allocation failure or an overflow.
TEST(SortformerConfigUsers, RefuseAnUnsupportedConfigurationBeforeSizingAnything)
{
    ScriptedSortformer fake;
    const auto changed = [](const std::function<void(SortformerConfig&)>& change) {
        SortformerConfig config;
        change(config);
        return config;
    };
    // Each configuration raises one field far enough that sizing or frame arithmetic would exhaust
    // memory or overflow: 2⁴⁰ FIFO or cache frames of 512 floats, or contexts near half or a
    // quarter of the int64 range.
    const SortformerConfig configs[] = {
        changed([](auto& c) { c.fifoLen = std::int64_t { 1 } << 40; }),
        changed([](auto& c) { c.spkcacheLen = std::int64_t { 1 } << 40; }),
        changed([](auto& c) { c.chunkLeftContext = std::numeric_limits<std::int64_t>::max() / 2; }),
        changed([](auto& c) { c.chunkRightContext = std::numeric_limits<std::int64_t>::max() / 4; }),
    };
    // One second of audio (100 mel frames).
    const std::vector<float> audio(16000, 0.1f);
    for (const SortformerConfig& config : configs) {
        SCOPED_TRACE(std::to_string(config.fifoLen) + " " + std::to_string(config.spkcacheLen) + " "
            + std::to_string(config.chunkLeftContext) + " " + std::to_string(config.chunkRightContext));
        // Each constructor runs inside a lambda so that sortformerErrorOf can catch what it
        // throws. All three must refuse every configuration as configurationError.
        for (const auto& use : std::vector<std::function<void()>> {
                 [&] { SortformerFeatureLoader(config, audio); },
                 [&] { Murmuro::SortformerStreamingState state(config); },
                 [&] { SortformerModels(config, fake.model(), 0); },
             }) {
            const auto error = sortformerErrorOf(use);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), SortformerErrorKind::configurationError);
        }
    }
}

// A chunk is 48 core frames plus 56 frames of right look-ahead. 100 frames cannot complete the
// first one, so nothing is emitted. 104 frames make exactly one chunk, covering the whole feature
// sequence. Empty audio gives no chunk and no error.
TEST(SortformerFeatureLoader, ChunksWaitForTheirWholeLookAhead)
{
    const auto config = SortformerConfig::defaultConfig();
    SortformerFeatureLoader none(config, filled(16000, 0.1f));
    EXPECT_EQ(none.featLength, 100);
    EXPECT_EQ(none.numChunks, 0);
    EXPECT_FALSE(none.next());

    SortformerFeatureLoader one(config, filled(16640, 0.1f));
    EXPECT_EQ(one.featLength, 104);
    EXPECT_EQ(one.numChunks, 1);
    const auto chunk = one.next();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->chunkLength, 104);
    EXPECT_EQ(chunk->leftOffset, 0);
    EXPECT_EQ(chunk->rightOffset, 56);
    EXPECT_EQ(chunk->chunkFeatures, one.featSeq);
    EXPECT_FALSE(one.next());

    SortformerFeatureLoader empty(config, {});
    EXPECT_EQ(empty.numChunks, 0);
    EXPECT_FALSE(empty.next());
}

TEST(SortformerFeatureLoader, CoresFollowEachOtherWithOneFrameOfLeftContext)
{
    // Ten seconds of varied, repeatable audio give 1000 mel frames.
    std::vector<float> audio(160000);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<float>((i * 7919) % 1000) / 2000.0f - 0.25f;
    }
    SortformerFeatureLoader loader(SortformerConfig::defaultConfig(), audio);
    EXPECT_EQ(loader.featLength, 1000);
    // The last chunk, chunk 18, starts at 856 and ends at 968. A 20th would need frames up to 1016
    // of the 1000.
    EXPECT_EQ(loader.numChunks, 19);
    std::int64_t chunks = 0;
    while (const auto chunk = loader.next()) {
        // Each chunk after the first starts 8 frames (one chunk frame of left context) before its
        // core at 48·k. For example, chunk 2 covers frames 88 to 199: 8 + 48 + 56 = 112 frames.
        // Chunk 0 has no left context, so it holds 104.
        const std::int64_t first = chunks == 0 ? 0 : 48 * chunks - 8;
        const std::int64_t frames = chunks == 0 ? 104 : 112;
        EXPECT_EQ(chunk->leftOffset, chunks == 0 ? 0 : 8) << chunks;
        EXPECT_EQ(chunk->chunkLength, frames) << chunks;
        EXPECT_EQ(chunk->chunkFeatures,
            std::vector<float>(loader.featSeq.begin() + first * 128, loader.featSeq.begin() + (first + frames) * 128))
            << chunks;
        ++chunks;
    }
    EXPECT_EQ(chunks, 19);
}

class SortformerModelLoading : public ModelHubTest {
protected:
    SortformerModelLoading()
        : ModelHubTest("sortformer-models")
    {
        // Pointing the data directory into the sandbox puts the model cache under
        // sandbox/data/Murmuro/Models/sortformer, away from the user's files.
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }

    static const std::string& modelBytes()
    {
        // Writes the compiled test model once per process into a temporary folder named by process
        // id, keeps only the bytes of model.pt and removes the folder. Every bundle and every test
        // then serves the same bytes.
        static const std::string bytes = [] {
            const auto folder = std::filesystem::temp_directory_path()
                / ("sortformer-model-template-" + std::to_string(::getpid()) + ".mlmodelc");
            Murmuro::testing::writeSortformerTestModel(folder);
            std::string content = Murmuro::testing::contentOf(folder / "model.pt");
            std::filesystem::remove_all(folder);
            return content;
        }();
        return bytes;
    }

    void serveEveryBundle()
    {
        // All three bundle names are served, so a test can show that a load picks only the one its
        // configuration needs.
        for (const std::string bundle :
            { "SortformerV2.mlmodelc", "SortformerNvidiaLowV2.mlmodelc", "SortformerNvidiaHighV2.mlmodelc" }) {
            hub_.addFile(kHubRepo, bundle + "/model.pt", modelBytes());
        }
    }
};

TEST_F(SortformerModelLoading, AHubLoadFetchesOnlyTheBundleOfItsConfiguration)
{
    serveEveryBundle();
    std::vector<double> fractions;
    // The nvidiaLowLatency configuration must fetch the NvidiaLow bundle, keep the requested
    // cpuOnly units, size its FIFO at 188, report progress and cache the file.
    const SortformerModels models = SortformerModels::loadFromHuggingFace(SortformerConfig::nvidiaLowLatency(),
        std::nullopt, ComputeUnits::cpuOnly, [&](const Murmuro::DownloadUtils::DownloadProgress& progress) {
            fractions.push_back(progress.fractionCompleted);
        });
    EXPECT_EQ(models.mainModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(models.fifoArray.shape(), (Platform::ml::MultiArray::Shape { 1, 188, 512 }));
    EXPECT_FALSE(fractions.empty());
    const auto cached = sandbox_ / "data" / "Murmuro" / "Models" / "sortformer";
    EXPECT_EQ(Murmuro::testing::contentOf(cached / "SortformerNvidiaLowV2.mlmodelc" / "model.pt"), modelBytes());
    // The substrings are chosen so that neither matches the NvidiaLow bundle's path, which must be
    // the only one requested.
    for (const std::string& path : hub_.requestedPaths()) {
        EXPECT_THAT(path, ::testing::Not(::testing::HasSubstr("SortformerV2.mlmodelc"))) << path;
        EXPECT_THAT(path, ::testing::Not(::testing::HasSubstr("SortformerNvidiaHighV2"))) << path;
    }
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kHubRepo, "SortformerNvidiaLowV2.mlmodelc/model.pt")), 1u);
}

TEST_F(SortformerModelLoading, AnUnsupportedConfigurationFailsBeforeAnyDownload)
{
    serveEveryBundle();
    SortformerConfig config;
    // A FIFO length of 41 is unsupported. The refusal surfaces as modelLoadFailed, with no hub
    // request and no cache folder created.
    config.fifoLen = 41;
    const auto error = sortformerErrorOf([&] { SortformerModels::loadFromHuggingFace(config, sandbox_); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SortformerErrorKind::modelLoadFailed);
    EXPECT_STREQ(error->what(), "Failed to load Sortformer model: Unsupported Sortformer configuration");
    EXPECT_TRUE(hub_.requestedPaths().empty());
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "sortformer"));
}

TEST_F(SortformerModelLoading, ALocalFolderLoadsWithAllUnitsAndSaysSo)
{
    const auto folder = sandbox_ / "local" / "Main.mlmodelc";
    Murmuro::testing::writeSortformerTestModel(folder);
    Murmuro::testing::SystemLogRecorder log("SortformerModels");
    const SortformerModels models = SortformerModels::load(SortformerConfig::defaultConfig(), folder,
        Platform::ml::ModelConfiguration { .computeUnits = ComputeUnits::cpuOnly });
    // A local load runs on all compute units whatever units it is given.
    EXPECT_EQ(models.mainModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_GE(models.compilationDuration, 0.0);
    // The log records the four loading steps in order, with the elapsed time printed to two
    // decimals.
    EXPECT_THAT(log.messages(),
        ::testing::ElementsAre("Loading Sortformer models from local paths (combined pipeline mode)",
            "Compiling main model...", "Loaded main Sortformer model",
            ::testing::MatchesRegex("Models loaded in [0-9]+\\.[0-9][0-9]s")));
    // A missing folder surfaces as the platform's own error, not as a SortformerError.
    EXPECT_THROW(SortformerModels::load(SortformerConfig::defaultConfig(), sandbox_ / "missing.mlmodelc"),
        Platform::PlatformError);
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

} // namespace
