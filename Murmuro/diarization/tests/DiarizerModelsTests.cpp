/*
 * Tests for the diarizer's default settings, the thresholds the speaker manager derives from the
 * clustering threshold, the compute-unit choice driven by the CI variable, and the building of
 * models from a map of loaded models. A fixture built on ModelHubTest points XDG_DATA_HOME into a
 * sandbox, so the default models folder lands there. It can fill that folder with generated model
 * files or serve those files from a loopback hub. The loading tests count hub requests to show
 * three outcomes: a cached model was used, a broken one was replaced once, or a second failure
 * reached the caller.
 */
#include "Murmuro/diarization/DiarizerConfig.h"
#include "Murmuro/diarization/DiarizerManager.h"
#include "Murmuro/diarization/DiarizerModels.h"
#include "Murmuro/diarization/tests/DiarizerFixtures.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Murmuro::DiarizerConfig;
using Murmuro::DiarizerErrorKind;
using Murmuro::DiarizerManager;
using Murmuro::DiarizerModels;
using Murmuro::testing::DiarizerTestModels;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::ScopedEnvironment;
using Platform::ml::ComputeUnits;

// The repository the loopback hub serves from and the folder name the cache ends in; kFolder has
// to match the last part of the default models directory for the cache tests to line up.
const std::string kHubRepo = "Ondaria/speaker-diarization-coreml";
const std::string kFolder = "speaker-diarization-coreml";

TEST(DiarizerConfig, DefaultsAndTheDatabaseThresholds)
{
    const DiarizerConfig config;
    EXPECT_EQ(config, DiarizerConfig::defaultConfig());
    EXPECT_EQ(config.clusteringThreshold, 0.7f);
    EXPECT_EQ(config.minSpeechDuration, 1.0f);
    EXPECT_EQ(config.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_EQ(config.minSilenceGap, 0.5f);
    EXPECT_EQ(config.numClusters, -1);
    EXPECT_EQ(config.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(config.debugMode);
    EXPECT_EQ(config.chunkDuration, 10.0f);
    EXPECT_EQ(config.chunkOverlap, 0.0f);

    struct Case {
        float clusteringThreshold;
        float speakerThreshold;
        float embeddingThreshold;
    };
    // The first case shows how the manager derives its thresholds: speaker threshold is clustering
    // × 1.2 (0.7 → 0.84) and embedding threshold is clustering × 0.8 (0.7 → 0.56). The second
    // case, 0.5 giving 0.6 and 0.4, checks the same ratios at another value. Float products are
    // not exact, so EXPECT_FLOAT_EQ is used.
    for (const Case& c : { Case { 0.7f, 0.7f * 1.2f, 0.7f * 0.8f }, Case { 0.5f, 0.6f, 0.4f } }) {
        // The designated initialisers leave every other field at its default; the two durations
        // must reach the speaker manager unchanged.
        DiarizerManager manager(DiarizerConfig { .clusteringThreshold = c.clusteringThreshold,
            .minSpeechDuration = 1.5f,
            .minEmbeddingUpdateDuration = 3.0f });
        EXPECT_FLOAT_EQ(manager.speakerManager().speakerThreshold(), c.speakerThreshold);
        EXPECT_FLOAT_EQ(manager.speakerManager().embeddingThreshold(), c.embeddingThreshold);
        EXPECT_EQ(manager.speakerManager().minSpeechDuration(), 1.5f);
        EXPECT_EQ(manager.speakerManager().minEmbeddingUpdateDuration(), 3.0f);
    }
}

TEST(DiarizerModels, TheDefaultConfigurationFollowsCI)
{
    ScopedEnvironment environment;
    // When CI is unset, ComputeUnits::all is chosen. When CI is set, even to the empty string,
    // cpuAndNeuralEngine is chosen, so only the variable's presence matters, not its value.
    for (const auto& [value, units] :
        { std::pair<std::optional<std::string>, ComputeUnits> { std::nullopt, ComputeUnits::all },
            { "", ComputeUnits::cpuAndNeuralEngine }, { "true", ComputeUnits::cpuAndNeuralEngine } }) {
        if (value) {
            environment.set("CI", *value);
        } else {
            environment.unset("CI");
        }
        const auto configuration = DiarizerModels::defaultConfiguration();
        // The streamed text names the failing case, with "(unset)" standing for the nullopt case.
        EXPECT_EQ(configuration.computeUnits, units) << value.value_or("(unset)");
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
}

TEST(DiarizerModels, AMissingModelNameIsADownloadFailure)
{
    // One scripted model that answers an empty feature map stands in for both required models,
    // since fromLoadedModels only needs each name to be present.
    const auto model
        = std::make_shared<Murmuro::testing::ScriptedModel>([](const auto&) { return Platform::ml::FeatureMap {}; });
    EXPECT_EQ(DiarizerModels::requiredModelNames(),
        (std::set<std::string> { "pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc" }));
    const Murmuro::DownloadUtils::LoadedModels complete { { "pyannote_segmentation.mlmodelc", model },
        { "wespeaker_v2.mlmodelc", model } };
    // With both names present the call succeeds and carries the given compilation duration through
    // unchanged.
    EXPECT_EQ(DiarizerModels::fromLoadedModels(complete, 1.5).compilationDuration, 1.5);
    // Removing each required name in turn shows that either model missing on its own gives
    // modelDownloadFailed and no other error kind.
    for (const std::string& missing : DiarizerModels::requiredModelNames()) {
        auto models = complete;
        models.erase(missing);
        EXPECT_EQ(Murmuro::testing::diarizerErrorOf([&] { DiarizerModels::fromLoadedModels(models, 0); }),
            DiarizerErrorKind::modelDownloadFailed)
            << missing;
    }
}

// The application support folder and the model hub live in a sandbox.
class DiarizerModelLoading : public ModelHubTest {
protected:
    // Unsetting CI makes the default configuration use ComputeUnits::all, which the
    // prefilled-cache test checks. XDG_DATA_HOME under the sandbox puts the default models
    // directory at data/Murmuro/Models/<kFolder>, which cache_ mirrors.
    DiarizerModelLoading()
        : ModelHubTest("diarizer-models")
    {
        environment_.unset("CI");
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
        cache_ = sandbox_ / "data" / "Murmuro" / "Models" / kFolder;
    }

    // Every file of the generated pair, by path below the repository folder.
    static const Murmuro::testing::Files& generatedFiles()
    {
        // The files are built once per process in a temporary folder named with the process id, so
        // concurrent test processes don't share it. They are read into memory and the folder is
        // deleted; later calls reuse the map.
        static const Murmuro::testing::Files files = [] {
            const auto folder
                = std::filesystem::temp_directory_path() / ("diarizer-models-template-" + std::to_string(::getpid()));
            DiarizerTestModels::write(folder);
            auto found = Murmuro::testing::filesBelow(folder);
            std::filesystem::remove_all(folder);
            return found;
        }();
        return files;
    }

    // Publishes every generated file on the loopback hub but swaps in the given bytes for the
    // segmentation weights, so a test can serve a good or a broken copy.
    void serve(const std::string& segmentationModelBytes)
    {
        for (const auto& [path, content] : generatedFiles()) {
            hub_.addFile(
                kHubRepo, path, path == "pyannote_segmentation.mlmodelc/model.pt" ? segmentationModelBytes : content);
        }
    }

    // Writes the generated files straight into the default cache, so loading finds everything
    // locally.
    void prefillCache()
    {
        for (const auto& [path, content] : generatedFiles()) {
            Murmuro::testing::writeFile(cache_ / path, content);
        }
    }

    std::filesystem::path cache_;
};

TEST_F(DiarizerModelLoading, APrefilledCacheLoadsWithoutTheHubFromTheDefaultFolder)
{
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory(), cache_);
    prefillCache();
    // Three entry points all resolve to the prefilled default folder: download with no arguments,
    // load with nullopt, and downloadIfNeeded with a trailing separator. The empty request list at
    // the end shows none of them reached the hub.
    for (const auto& models : { DiarizerModels::download(), DiarizerModels::load(std::nullopt),
             DiarizerModels::downloadIfNeeded(cache_ / "") }) {
        ASSERT_NE(models.segmentationModel, nullptr);
        ASSERT_NE(models.embeddingModel, nullptr);
        EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::all);
        EXPECT_GE(models.compilationDuration, 0.0);
        EXPECT_EQ(models.segmentationModel->modelDescription().outputDescriptionsByName.at("segments").shape,
            (Platform::ml::MultiArray::Shape { 1, 589, 7 }));
    }
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

TEST_F(DiarizerModelLoading, AnUnusableModelIsDeletedAndFetchedOnceMore)
{
    // A prefilled cache whose segmentation weights are replaced by junk fails to load. A good copy
    // is served, so the retry can succeed.
    prefillCache();
    Murmuro::testing::writeFile(cache_ / "pyannote_segmentation.mlmodelc" / "model.pt", "not a model");
    serve(generatedFiles().at("pyannote_segmentation.mlmodelc/model.pt"));
    const auto models
        = DiarizerModels::download(cache_, Platform::ml::ModelConfiguration { .computeUnits = ComputeUnits::cpuOnly });
    // The cpuOnly configuration passed in must survive the delete-and-fetch retry.
    EXPECT_EQ(models.segmentationModel->configuration().computeUnits, ComputeUnits::cpuOnly);
    for (const auto& [path, content] : generatedFiles()) {
        // A count of one for every file, not only the broken one, shows the whole folder was
        // fetched again; the content check shows the cache now holds the good files.
        EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kHubRepo, path)), 1u) << path;
        EXPECT_EQ(Murmuro::testing::contentOf(cache_ / path), content) << path;
    }
}

TEST_F(DiarizerModelLoading, ASecondFailureReachesTheCaller)
{
    prefillCache();
    Murmuro::testing::writeFile(cache_ / "pyannote_segmentation.mlmodelc" / "model.pt", "not a model");
    // The hub serves a broken copy as well, so the retry also fails. The error reaches the caller,
    // and the single request shows there is only one retry.
    serve("still not a model");
    EXPECT_THROW(DiarizerModels::download(cache_), Platform::PlatformError);
    EXPECT_EQ(hub_.requestCount(LoopbackHub::filePath(kHubRepo, "pyannote_segmentation.mlmodelc/model.pt")), 1u);
}

TEST_F(DiarizerModelLoading, TwoLocalFoldersLoadAndAMissingOneFails)
{
    const auto folder = sandbox_ / "local";
    DiarizerTestModels::write(folder);
    // Loading from two explicit model folders skips both the cache and the hub; a nonexistent
    // segmentation folder throws PlatformError.
    const auto models
        = DiarizerModels::load(folder / "pyannote_segmentation.mlmodelc", folder / "wespeaker_v2.mlmodelc");
    EXPECT_NE(models.segmentationModel, nullptr);
    EXPECT_NE(models.embeddingModel, nullptr);
    EXPECT_EQ(models.embeddingModel->configuration().computeUnits, ComputeUnits::all);
    EXPECT_THROW(
        DiarizerModels::load(folder / "missing.mlmodelc", folder / "wespeaker_v2.mlmodelc"), Platform::PlatformError);
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

} // namespace
