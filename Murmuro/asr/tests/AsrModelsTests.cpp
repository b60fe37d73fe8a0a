/*
 * Exercises AsrModels against a sandboxed data directory and a loopback model hub. fillSet lays
 * out a release folder of four models plus a vocabulary on disk, and serveSet publishes the same
 * layout on the hub. Each test then loads, checks, downloads or validates that set. Every model
 * file holds the same small scripted module from modelBytes, so loads really open modules. The
 * AsrModelsTest fixture points XDG_DATA_HOME into the sandbox, so the default cache directory
 * resolves under models_, and it records the AsrModels log category so tests can assert exact log
 * lines.
 */
#include "Murmuro/asr/AsrModels.h"
#include "Murmuro/shared/AsrModelsError.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using Murmuro::AsrModels;
using Murmuro::AsrModelsError;
using Murmuro::AsrModelVersion;
using Murmuro::testing::contentOf;
using Murmuro::testing::LoopbackHub;
using Murmuro::testing::ModelHubTest;
using Murmuro::testing::ScopedEnvironment;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::testing::writeFile;
using Platform::ml::ComputeUnits;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Release folder names, which the tests expect AsrModels to look for beside whatever directory it
// is handed; for example, models_/"custom" resolves to models_/kV3Folder.
const std::string kV3Folder = "parakeet-tdt-0.6b-v3-coreml";
const std::string kV2Folder = "parakeet-tdt-0.6b-v2-coreml";
// The repository that serveSet publishes under. Only the v3 set is ever served, so any hub lookup
// made before serveSet, or made for another release, fails.
const std::string kV3HubRepo = "Ondaria/parakeet-tdt-0.6b-v3-coreml";
// Folder names of the four models a set must hold. modelsExist and isModelValid fail when any one
// of them is absent or broken.
const std::vector<std::string> kModels { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
    "JointDecision.mlmodelc" };
// Three entries in the JSON object form the loader expects, keyed by decimal string ids. Tests
// check that a loaded set has exactly 3 tokens.
const std::string kVocabulary = R"({"0": "\u2581the", "1": "s", "2": "\u2581cat"})";

const std::string& modelBytes()
{
    // The immediately invoked lambda runs once per process and its result is cached in the static.
    // Each fillSet and serveSet call then copies the same bytes instead of rerunning the script
    // writer.
    static const std::string bytes = [] {
        // The process id in the folder name keeps test binaries that run at the same time from
        // sharing one template folder.
        const std::filesystem::path folder = std::filesystem::temp_directory_path()
            / ("asr-models-template-" + std::to_string(::getpid())) / "Model.mlmodelc";
        Platform::ml::ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"out": inputs["x"] * 2.0}
)");
        // Only model.pt is kept, because the tests recreate each .mlmodelc folder by writing this
        // single file into it.
        std::string content = contentOf(folder / "model.pt");
        // This removes the whole per-process template folder, not just Model.mlmodelc, so nothing
        // is left in the temp directory.
        std::filesystem::remove_all(folder.parent_path());
        return content;
    }();
    return bytes;
}

// Writes a complete set into repositoryFolder, overwriting any earlier files. The vocabulary
// parameter lets the vocabulary tests install malformed JSON while the four models stay loadable.
void fillSet(const std::filesystem::path& repositoryFolder, const std::string& vocabulary = kVocabulary)
{
    for (const std::string& name : kModels) {
        writeFile(repositoryFolder / name / "model.pt", modelBytes());
    }
    writeFile(repositoryFolder / "parakeet_vocab.json", vocabulary);
}

// The application support directory and the model hub live in a sandbox.
class AsrModelsTest : public ModelHubTest {
protected:
    // CI is unset so that every test starts from the same environment wherever it runs.
    // XDG_DATA_HOME moves the application data location into the sandbox, which makes models_ the
    // default place for download and loadFromCache.
    AsrModelsTest()
        : ModelHubTest("asr-models")
    {
        environment_.unset("CI");
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
        models_ = sandbox_ / "data" / "Murmuro" / "Models";
    }

    // Publishes the four models and the vocabulary under kV3HubRepo. The paths are relative to the
    // repository root and mirror the on-disk layout that fillSet produces.
    void serveSet()
    {
        for (const std::string& name : kModels) {
            hub_.addFile(kV3HubRepo, name + "/model.pt", modelBytes());
        }
        hub_.addFile(kV3HubRepo, "parakeet_vocab.json", kVocabulary);
    }

    std::filesystem::path models_;
    // Captures messages logged in the AsrModels category. Tests call clear() before the step whose
    // log lines they assert.
    SystemLogRecorder log_ { "AsrModels" };
};

// Runs action and returns the AsrModelsError it throws; other exception types propagate. If
// nothing is thrown, the test is marked failed and a placeholder loadingFailed error is returned
// so the caller's checks still run.
template <typename Action> AsrModelsError asrModelsError(Action action)
{
    try {
        action();
    } catch (const AsrModelsError& error) {
        return error;
    }
    ADD_FAILURE() << "no AsrModelsError";
    return AsrModelsError::loadingFailed("");
}

} // namespace

// Pins the exact what() text of each error kind, because later tests compare these strings.
TEST(AsrModelsError, DescriptionsAreTheFixedTexts)
{
    EXPECT_STREQ(AsrModelsError::modelNotFound("parakeet_vocab.json", "/m/parakeet_vocab.json").what(),
        "ASR model 'parakeet_vocab.json' not found at: /m/parakeet_vocab.json");
    EXPECT_STREQ(AsrModelsError::downloadFailed("offline").what(), "Failed to download ASR models: offline");
    EXPECT_STREQ(AsrModelsError::loadingFailed("Vocabulary parsing failed").what(),
        "Failed to load ASR models: Vocabulary parsing failed");
    EXPECT_STREQ(AsrModelsError::modelCompilationFailed("bad").what(),
        "Failed to compile ASR models: bad. Try deleting the models and re-downloading.");
}

TEST(AsrModelsConfiguration, DefaultAndOptimizedConfigurations)
{
    const auto fallback = AsrModels::defaultConfiguration();
    EXPECT_EQ(fallback.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(fallback.allowLowPrecisionAccumulationOnGPU);

    // The two optimized calls differ in model type, flag and CI value at once. The expectations
    // pin only these two combinations, not which of the inputs selects cpuOnly.
    ScopedEnvironment environment { "CI" };
    auto optimized = AsrModels::optimizedConfiguration(Murmuro::ANEOptimizer::ModelType::encoder, false);
    EXPECT_EQ(optimized.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_FALSE(optimized.allowLowPrecisionAccumulationOnGPU);
    environment.set("CI", "");
    optimized = AsrModels::optimizedConfiguration(Murmuro::ANEOptimizer::ModelType::joint, true);
    EXPECT_EQ(optimized.computeUnits, ComputeUnits::cpuOnly);
    EXPECT_TRUE(optimized.allowLowPrecisionAccumulationOnGPU);
    EXPECT_THAT(AsrModels::optimizedPredictionOptions().outputBackings, IsEmpty());
}

TEST_F(AsrModelsTest, LoadRunsThePreprocessorOnTheCpuAndTheRestWithTheConfiguration)
{
    fillSet(models_ / kV3Folder);
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = ComputeUnits::cpuAndGPU;
    configuration.allowLowPrecisionAccumulationOnGPU = false;

    // Loading reads only from disk, so the hub must see no request. The preprocessor is forced to
    // cpuOnly whatever the configuration says, while the encoder, decoder and joint model take the
    // given cpuAndGPU.
    const AsrModels models = AsrModels::load(AsrModels::defaultCacheDirectory(AsrModelVersion::v3), configuration);

    EXPECT_THAT(hub_.requests(), IsEmpty());
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly);
    for (const auto& model : { models.encoder, models.decoder, models.joint }) {
        EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    }
    EXPECT_EQ(models.configuration, configuration);
    EXPECT_EQ(models.version, AsrModelVersion::v3);
    EXPECT_EQ(models.vocabulary, (std::map<int, std::string> { { 0, "\u2581the" }, { 1, "s" }, { 2, "\u2581cat" } }));

    const std::filesystem::path directory = models_ / kV3Folder;
    // Only the preprocessor and the encoder produce a load line, so any extra log line breaks this
    // exact match.
    EXPECT_THAT(log_.messages(),
        ElementsAre("Loading ASR models from: " + directory.string(),
            "Loaded Preprocessor.mlmodelc with compute units: cpuOnly",
            "Loaded Encoder.mlmodelc with compute units: cpuAndGPU",
            "Loaded vocabulary with 3 tokens from " + (directory / "parakeet_vocab.json").string(),
            "Successfully loaded all ASR models with optimized compute units"));
}

TEST_F(AsrModelsTest, LoadFindsTheReleaseFolderBesideAnyDirectory)
{
    fillSet(models_ / kV2Folder);

    // With no directory, loadFromCache uses the default cache under models_ and the default
    // configuration.
    const AsrModels fromCache = AsrModels::loadFromCache(std::nullopt, AsrModelVersion::v2);
    EXPECT_EQ(fromCache.version, AsrModelVersion::v2);
    EXPECT_EQ(fromCache.configuration, AsrModels::defaultConfiguration());
    EXPECT_EQ(fromCache.encoder->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);

    // A directory that does not exist names the release folder beside it.
    const AsrModels beside = AsrModels::load(models_ / "custom" / "", std::nullopt, AsrModelVersion::v2);
    EXPECT_EQ(beside.vocabulary.size(), 3u);
    // The error is the hub download error, not an AsrModelsError, so auto recovery lets the
    // download failure propagate.
    EXPECT_THROW(AsrModels::loadWithAutoRecovery(models_ / "custom"), Murmuro::DownloadUtils::HuggingFaceDownloadError)
        << "v3 is looked for, and the hub has no v3 set";
}

TEST_F(AsrModelsTest, VocabularyIdsAreDecimalNamesAndAnythingButAnObjectOfTextsFails)
{
    const std::filesystem::path folder = models_ / kV3Folder;
    const std::filesystem::path file = folder / "parakeet_vocab.json";
    using Vocabulary = std::map<int, std::string>;
    // Loading a set reads its vocabulary with vocabularyFromJson: the rows
    // marked load a whole set (one that passes, one of each way to fail),
    // the others only ask the reader, rather than loading four models each.
    constexpr bool kWholeSet = true;
    const struct {
        const char* name;
        std::string json;
        std::optional<Vocabulary> expected; // none: loading fails
        bool wholeSet = false;
    } cases[] = {
        { "plain ids", R"({"0": "a", "8191": "b"})", Vocabulary { { 0, "a" }, { 8191, "b" } }, kWholeSet },
        // Only the canonical decimal of an id counts, so no two names can
        // claim one id and every reader builds the same table.
        { "leading zeros and plus signs are no ids", R"({"007": "x", "-3": "minus", "+12": "x", "-0": "x"})",
            Vocabulary { { -3, "minus" } } },
        { "names that are not ids are skipped",
            R"({"a1": "x", "+": "x", "-": "x", "": "x", "1.5": "x", " 2": "x", "3 ": "x", "0x4": "x", "5": "kept"})",
            Vocabulary { { 5, "kept" } } },
        // Beyond 64 bits is never an id; beyond the vocabulary's key range
        // cannot name a token of this model either.
        { "ids out of range are skipped", R"({"9223372036854775808": "x", "4294967296": "x", "6": "kept"})",
            Vocabulary { { 6, "kept" } } },
        { "two names for one id", R"({"7": "a", "+7": "b", "8": "c", "08": "d"})",
            Vocabulary { { 7, "a" }, { 8, "c" } } },
        { "in either order", R"({"+7": "b", "7": "a"})", Vocabulary { { 7, "a" } } },
        { "empty object", "{}", Vocabulary {} },
        { "array", R"(["a", "b"])", std::nullopt, kWholeSet },
        { "number among the values", R"({"0": "a", "1": 2})", std::nullopt },
        { "null value", R"({"0": null})", std::nullopt },
        { "not JSON", R"({"0": "a")", std::nullopt, kWholeSet },
    };
    // Rows not marked kWholeSet call vocabularyFromJson directly. A DecodingError leaves read
    // empty, which equals the std::nullopt of an expected failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.wholeSet) {
            std::optional<Vocabulary> read;
            try {
                read = AsrModels::vocabularyFromJson(c.json);
            } catch (const Platform::json::DecodingError&) {
            }
            EXPECT_EQ(read, c.expected);
            continue;
        }
        // Rewrites all four models along with the vocabulary, and clears the log so that the
        // Contains check sees only this row's load.
        fillSet(folder, c.json);
        log_.clear();
        if (c.expected) {
            EXPECT_EQ(AsrModels::load(folder).vocabulary, *c.expected);
            continue;
        }
        const AsrModelsError error = asrModelsError([&] { AsrModels::load(folder); });
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
        EXPECT_STREQ(error.what(), "Failed to load ASR models: Vocabulary parsing failed");
        EXPECT_THAT(log_.messages(),
            Contains(::testing::StartsWith("Failed to load or parse vocabulary file at " + file.string() + ": ")));
    }

    // With the vocabulary file gone, load reports modelNotFound with the file path as its
    // location, not a parsing failure.
    std::filesystem::remove(file);
    log_.clear();
    const AsrModelsError missing = asrModelsError([&] { AsrModels::load(folder); });
    EXPECT_EQ(missing.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missing.location(), file);
    EXPECT_EQ(std::string(missing.what()), "ASR model 'parakeet_vocab.json' not found at: " + file.string());
    EXPECT_THAT(log_.messages(),
        Contains("Vocabulary file not found at " + file.string()
            + ". Please ensure the vocab file is downloaded with the models."));
}

TEST_F(AsrModelsTest, PresenceLooksAtTheReleaseFolderForFourModelsAndTheVocabulary)
{
    fillSet(models_ / kV2Folder);
    // Only the release folder beside the given directory is examined, chosen by the version
    // argument; the directory itself need not exist.
    EXPECT_TRUE(AsrModels::modelsExist(models_ / "custom", AsrModelVersion::v2));
    EXPECT_FALSE(AsrModels::modelsExist(models_ / "custom", AsrModelVersion::v3));
    EXPECT_TRUE(AsrModels::modelsExist(models_ / "Parakeet-TDT-0.6B-v2-CoreML")) << "release inferred in any case";
    EXPECT_FALSE(AsrModels::modelsExist(models_ / "custom")) << "no release in the path: v3";

    fillSet(models_ / kV3Folder);
    // Once the v3 set is written, the same path passes with the default version.
    EXPECT_TRUE(AsrModels::modelsExist(models_ / "custom"));
    std::filesystem::remove(models_ / kV3Folder / "parakeet_vocab.json");
    // Removing just the vocabulary is enough to report the set as absent.
    EXPECT_FALSE(AsrModels::modelsExist(models_ / kV3Folder));
    fillSet(models_ / kV3Folder);
    std::filesystem::remove_all(models_ / kV3Folder / "Decoder.mlmodelc");
    // One missing model folder is also enough, even with the vocabulary present.
    EXPECT_FALSE(AsrModels::modelsExist(models_ / kV3Folder));
}

TEST_F(AsrModelsTest, DownloadFetchesOnlyAnAbsentSet)
{
    serveSet();
    std::vector<Murmuro::DownloadUtils::DownloadProgress> reports;
    const auto handler = [&](const Murmuro::DownloadUtils::DownloadProgress& p) { reports.push_back(p); };

    // With no directory the set lands in the default cache at models_/kV3Folder, and the hub's
    // listing for the repository is fetched exactly once.
    const std::filesystem::path target = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, handler);
    EXPECT_EQ(target, models_ / kV3Folder);
    EXPECT_TRUE(AsrModels::modelsExist(target));
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kV3HubRepo)), 1u);
    EXPECT_FALSE(reports.empty());
    EXPECT_THAT(log_.messages(), Contains("Successfully downloaded ASR models"));

    reports.clear();
    log_.clear();
    // Counts the requests made so far. Because the v3 set beside custom is already complete, the
    // second download must add no request, report no progress and log only the two lines below.
    const std::size_t requests = hub_.requests().size();
    EXPECT_EQ(AsrModels::download(models_ / "custom", false, AsrModelVersion::v3, handler), models_ / "custom");
    EXPECT_EQ(hub_.requests().size(), requests);
    EXPECT_THAT(reports, IsEmpty());
    EXPECT_THAT(log_.messages(),
        ElementsAre("Downloading ASR models to: " + (models_ / "custom").string(),
            "ASR models already present at: " + (models_ / "custom").string()));

    // With all defaults, downloadAndLoad finds the set already downloaded and loads its
    // three-token vocabulary.
    EXPECT_EQ(AsrModels::downloadAndLoad().vocabulary.size(), 3u);
}

TEST_F(AsrModelsTest, ForcedDownloadReplacesTheRepositoryFolderButNotTheCallersFolder)
{
    serveSet();
    // target is the caller's own folder. The set lives in its sibling work/kV3Folder, which is
    // pre-filled and given a stale file.
    const std::filesystem::path target = sandbox_ / "work" / "asr";
    writeFile(target / "notes.txt", "the caller's own file");
    fillSet(sandbox_ / "work" / kV3Folder);
    writeFile(sandbox_ / "work" / kV3Folder / "stale.bin", "from an older release");

    // A forced download empties and refetches the sibling repository folder. stale.bin disappears,
    // notes.txt in target survives, and the listing is requested once.
    EXPECT_EQ(AsrModels::download(target, true), target);

    EXPECT_EQ(contentOf(target / "notes.txt"), "the caller's own file");
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "work" / kV3Folder / "stale.bin"));
    EXPECT_TRUE(AsrModels::modelsExist(target));
    EXPECT_EQ(hub_.requestCount(LoopbackHub::listingPath(kV3HubRepo)), 1u);

    // Forcing with nothing there yet simply fetches.
    EXPECT_EQ(AsrModels::download(sandbox_ / "fresh" / kV3Folder, true), sandbox_ / "fresh" / kV3Folder);
    EXPECT_TRUE(AsrModels::modelsExist(sandbox_ / "fresh" / kV3Folder));
}

TEST_F(AsrModelsTest, ValidationOpensEachModelAndNamesTheBrokenOne)
{
    // With no set on disk, validation returns false and logs the single 'model files not found'
    // reason.
    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3));
    EXPECT_THAT(log_.messages(), ElementsAre("Model validation failed: model files not found"));

    fillSet(models_ / kV3Folder);
    EXPECT_TRUE(AsrModels::isModelValid(AsrModelVersion::v3));

    // Writing text over the Joint model leaves the file present, so the failure comes from opening
    // it. The single log line names Joint.
    writeFile(models_ / kV3Folder / "JointDecision.mlmodelc" / "model.pt", "not a module");
    log_.clear();
    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3));
    const auto lines = log_.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("Model validation failed: Joint - "));
}
