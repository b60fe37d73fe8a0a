/*
 * Checks how the bundled speech models are found, checked and loaded. It covers the order in which
 * resource directories and candidate folders are searched, which missing item is named, and
 * whether the disk check agrees with the load. It also covers the order and configurations of the
 * model loads, how the vocabulary is parsed, a real TorchScript load, and the links made in the
 * user's model cache. Each test writes a folder tree under a temporary directory. Loads go through
 * a recording loader that stores every folder and configuration it is asked for, so the tests
 * compare what the loader was asked rather than running any model.
 */
#include "Corvale/capture/BundledMurmuroModels.h"
#include "Platform/Environment.h"

#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Corvale {
namespace {

namespace fs = std::filesystem;
using Platform::ml::ComputeUnits;
using Platform::ml::ModelConfiguration;
using ModelError = BundledMurmuroModels::ModelError;

// The four model folders of a complete transducer. This is the order writeParakeet creates them,
// not the order in which they load.
const char* const parakeetItems[] = {
    "Encoder.mlmodelc",
    "Preprocessor.mlmodelc",
    "Decoder.mlmodelc",
    "JointDecision.mlmodelc",
};

// Creates the missing parent folders first, so a test can write a file at any depth in one call.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A model that only needs to load: nothing here runs it.
class FakeModel final : public Platform::ml::Model {
public:
    explicit FakeModel(ModelConfiguration configuration)
        : configuration_(configuration)
    {
    }
    const ModelConfiguration& configuration() const override { return configuration_; }
    // Throws, so a test that ran a model by mistake fails instead of passing quietly.
    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider&,
        const Platform::ml::PredictionOptions&, const Platform::CancellationToken&) const override
    {
        throw std::logic_error("not run");
    }

private:
    ModelConfiguration configuration_;
};

class BundledMurmuroModelsTest : public ::testing::Test {
protected:
    // A fresh temporary root for each test. resources lies below it and exists only where a test
    // creates it.
    QTemporaryDir root;
    fs::path resources = fs::path(root.path().toStdString()) / "resources";
    // Every loader call in order, each with the folder and the configuration it was given.
    std::vector<std::pair<fs::path, ModelConfiguration>> loads;

    BundledMurmuroModels::ModelLoader recordingLoader()
    {
        return [this](const fs::path& folder, const ModelConfiguration& configuration) {
            loads.emplace_back(folder, configuration);
            // The fake keeps the configuration, so tests can read it back from the loaded models.
            return std::make_shared<FakeModel>(configuration);
        };
    }

    // A complete transducer folder below `modelFolder`.
    static fs::path writeParakeet(const fs::path& modelFolder, const std::string& vocabulary = R"({"0":"a","1":"b"})")
    {
        // The returned directory is three levels below modelFolder. Tests climb three parent_path
        // steps to get back to the candidate folder that was chosen.
        const fs::path directory = modelFolder / "Models" / "parakeet-tdt-0.6b-v2-coreml";
        for (const char* item : parakeetItems) {
            fs::create_directories(directory / item);
        }
        // The default vocabulary holds ids 0 and 1, which the load-order test expects back as its
        // table.
        writeFile(directory / "parakeet_vocab.json", vocabulary);
        return directory;
    }

    Murmuro::AsrModels load() { return BundledMurmuroModels::loadParakeetModels({ resources }, recordingLoader()); }

    // Returns the ModelError that `call` throws, or nothing when it returns normally. Any other
    // exception passes through and fails the test.
    template <typename Call> std::optional<ModelError> modelErrorOf(Call call)
    {
        try {
            call();
        } catch (const ModelError& error) {
            return error;
        }
        return std::nullopt;
    }
};

TEST_F(BundledMurmuroModelsTest, TheModelFolderIsTheFirstCandidateThatExists)
{
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::string expected;
    };
    // The cases pin the candidate order: MurmuroModels comes before
    // CorvaleResources/MurmuroModels, which comes before Resources/MurmuroModels. A candidate
    // counts only when it exists.
    const Case cases[] = {
        { "only the last candidate", { "Resources/MurmuroModels" }, "Resources/MurmuroModels" },
        { "the first of two", { "MurmuroModels", "CorvaleResources/MurmuroModels" }, "MurmuroModels" },
        { "the application layout", { "CorvaleResources/MurmuroModels", "Resources/MurmuroModels" },
            "CorvaleResources/MurmuroModels" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's folders, so only this case's candidates exist.
        fs::remove_all(resources);
        for (const std::string& folder : c.present) {
            writeParakeet(resources / folder);
        }
        loads.clear();
        load();
        ASSERT_FALSE(loads.empty());
        // The preprocessor loads first, so loads.front() is its folder, and its third parent is
        // the chosen candidate.
        EXPECT_EQ(loads.front().first.parent_path().parent_path().parent_path(), resources / c.expected);
    }
}

TEST_F(BundledMurmuroModelsTest, ALaterResourceDirectoryIsSearchedWhenTheFirstHasNoModels)
{
    const fs::path sourceTree = fs::path(root.path().toStdString()) / "source";
    writeParakeet(sourceTree / "CorvaleResources" / "MurmuroModels");
    // The first directory exists but holds no models. The search must move on to the source tree
    // instead of stopping there.
    fs::create_directories(resources);

    BundledMurmuroModels::loadParakeetModels({ resources, sourceTree }, recordingLoader());

    // All four loads came from the second directory's models.
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads.front().first.parent_path().parent_path().parent_path(),
        sourceTree / "CorvaleResources" / "MurmuroModels");
}

TEST_F(BundledMurmuroModelsTest, NoModelFolderMeansTheResourcesAreMissing)
{
    fs::create_directories(resources / "Other");
    const auto error = modelErrorOf([&] { load(); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ModelError::Kind::resourcesMissing);
    EXPECT_STREQ(error->what(), "App 内置语音模型不可用。");
    // An empty list of resource directories gives the same kind.
    EXPECT_EQ(
        modelErrorOf([] { BundledMurmuroModels::loadParakeetModels({}); })->kind(), ModelError::Kind::resourcesMissing);
}

TEST_F(BundledMurmuroModelsTest, TheFirstMissingItemIsNamedAndNothingIsLoaded)
{
    const fs::path directory = writeParakeet(resources / "MurmuroModels");
    // Decoder is removed too, yet the error names Encoder. The item named is the first missing one
    // in check order, whatever the order of removal.
    fs::remove_all(directory / "Decoder.mlmodelc");
    fs::remove_all(directory / "Encoder.mlmodelc");

    auto error = modelErrorOf([&] { load(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ModelError::Kind::requiredAssetMissing);
    EXPECT_EQ(error->assetName(), "Encoder.mlmodelc");
    EXPECT_STREQ(error->what(), "App 内置语音模型缺少 Encoder.mlmodelc。");
    // The check runs before any model load, so the loader was never called.
    EXPECT_TRUE(loads.empty());

    // Writing the tree again restores the two folders. Removing the vocabulary then shows that it
    // is checked even when every model folder is present.
    writeParakeet(resources / "MurmuroModels");
    fs::remove(directory / "parakeet_vocab.json");
    error = modelErrorOf([&] { load(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->assetName(), "parakeet_vocab.json");
}

// The look before a load finds what the load would refuse, and nothing when
// the load would go on to the models.
TEST_F(BundledMurmuroModelsTest, TheLookAtTheDiskFindsWhatTheLoadWouldRefuse)
{
    struct Case {
        const char* name;
        bool writesModels;
        std::vector<std::string> removed;
    };
    const Case cases[] = {
        { "no model folder", false, {} },
        { "encoder and decoder missing", true, { "Decoder.mlmodelc", "Encoder.mlmodelc" } },
        { "vocabulary missing", true, { "parakeet_vocab.json" } },
        { "everything there", true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(resources);
        fs::create_directories(resources);
        if (c.writesModels) {
            // The models are written under CorvaleResources here, so the disk check must search
            // the same candidates as the load.
            const fs::path directory = writeParakeet(resources / "CorvaleResources/MurmuroModels");
            for (const std::string& item : c.removed) {
                fs::remove_all(directory / item);
            }
        }
        loads.clear();
        const std::optional<ModelError> refused = modelErrorOf([&] { load(); });
        const std::optional<ModelError> found = BundledMurmuroModels::missingParakeetModels({ resources });
        // Both must give the same verdict, kind and message. When both pass, the load must have
        // reached all four models.
        ASSERT_EQ(found.has_value(), refused.has_value());
        if (found) {
            EXPECT_EQ(found->kind(), refused->kind());
            EXPECT_STREQ(found->what(), refused->what());
        } else {
            EXPECT_EQ(loads.size(), 4u) << "the load went on to the models";
        }
    }
    // The hint for producing the models is fixed text, checked exactly as it is shown.
    EXPECT_EQ(BundledMurmuroModels::howToMakeModels(), "需要先用 scripts/convert-models 生成模型，见 README“Models”。");
}

TEST_F(BundledMurmuroModelsTest, ThePreprocessorLoadsFirstOnTheCpuAloneAndTheRestWithTheDefaultConfiguration)
{
    const fs::path directory = writeParakeet(resources / "MurmuroModels");
    const Murmuro::AsrModels models = load();

    // The preprocessor alone is forced onto the CPU. Every other model, and the models' own
    // configuration, uses the engine's default.
    const ModelConfiguration defaults = Murmuro::AsrModels::defaultConfiguration();
    ModelConfiguration cpuOnly;
    cpuOnly.computeUnits = ComputeUnits::cpuOnly;
    // The preprocessor loads first, then the encoder, decoder and joint, which is a different
    // order from parakeetItems.
    const std::vector<std::pair<fs::path, ModelConfiguration>> expected {
        { directory / "Preprocessor.mlmodelc", cpuOnly },
        { directory / "Encoder.mlmodelc", defaults },
        { directory / "Decoder.mlmodelc", defaults },
        { directory / "JointDecision.mlmodelc", defaults },
    };
    EXPECT_EQ(loads, expected);
    EXPECT_EQ(models.preprocessor->configuration(), cpuOnly);
    EXPECT_EQ(models.encoder->configuration(), defaults);
    EXPECT_EQ(models.configuration, defaults);
    EXPECT_EQ(models.version, Murmuro::AsrModelVersion::v2);
    EXPECT_EQ(models.vocabulary, (std::map<int, std::string> { { 0, "a" }, { 1, "b" } }));
}

TEST_F(BundledMurmuroModelsTest, ALoaderErrorPassesThroughUnchanged)
{
    writeParakeet(resources / "MurmuroModels");
    int calls = 0;
    // With the load order above, the second call is the encoder, so the failure comes in the
    // middle of the set.
    const BundledMurmuroModels::ModelLoader failing = [&](const fs::path&, const ModelConfiguration& c) {
        if (++calls == 2) {
            throw Platform::PlatformError("MLModel", 7, "broken encoder");
        }
        return std::shared_ptr<const Platform::ml::Model>(std::make_shared<FakeModel>(c));
    };

    try {
        BundledMurmuroModels::loadParakeetModels({ resources }, failing);
        FAIL() << "expected the loader's error";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), "MLModel");
        EXPECT_EQ(error.code(), 7);
    }
    EXPECT_EQ(calls, 2) << "the decoder and joint are not tried after a failure";
}

TEST_F(BundledMurmuroModelsTest, VocabularyKeysMustBeDecimalIds)
{
    struct Case {
        const char* name;
        const char* json;
        std::map<int, std::string> expected;
    };
    // Only canonical decimal keys become ids. A leading plus, a leading zero, surrounding spaces,
    // trailing text or a number past int's range drops the key, while a leading minus is kept.
    // "+7" is skipped, so 7 keeps "a". A value that is not a string, or a document that is not an
    // object, gives an empty table.
    const Case cases[] = {
        { "non-numeric and empty keys are skipped", R"({"0":"a","x":"b","":"c"})", { { 0, "a" } } },
        { "only canonical decimals are ids", R"({"+7":"p","-3":"m","12":"t","012":"z"})",
            { { -3, "m" }, { 12, "t" } } },
        { "two names for one id read as the engine reads them", R"({"7":"a","+7":"b"})", { { 7, "a" } } },
        { "overflow, spaces and mixed text are skipped",
            R"({"99999999999999999999":"o","4294967296":"w"," 5":"s","5 ":"t","6a":"u","+-1":"v","--1":"x","1":"k"})",
            { { 1, "k" } } },
        { "a value that is no string empties the table", R"({"0":"a","1":2})", {} },
        { "an array", R"(["a","b"])", {} },
        { "a bare string", R"("a")", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BundledMurmuroModels::parseVocabulary(c.json), c.expected);
    }
    // Malformed JSON is not read as an empty table: it throws a decoding error.
    EXPECT_THROW(BundledMurmuroModels::parseVocabulary("{\"0\":"), Platform::json::DecodingError);
}

TEST_F(BundledMurmuroModelsTest, AVocabularyWithoutAnIdFailsAsAMissingVocabulary)
{
    // Each of these parses to no ids. A table without ids fails the load as a missing vocabulary
    // file, not as a parse error.
    for (const char* json : { R"({"x":"b"})", R"(["a"])", "{}" }) {
        SCOPED_TRACE(json);
        writeParakeet(resources / "MurmuroModels", json);
        const auto error = modelErrorOf([&] { load(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ModelError::Kind::requiredAssetMissing);
        EXPECT_STREQ(error->what(), "App 内置语音模型缺少 parakeet_vocab.json。");
    }
}

TEST_F(BundledMurmuroModelsTest, CompiledTorchScriptFoldersLoadThroughThePlatformLoader)
{
    const fs::path directory = writeParakeet(resources / "MurmuroModels");
    // An identity forward is enough, because the folders only need to load through the platform's
    // own loader.
    const std::string identity = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return inputs
)";
    for (const char* item : parakeetItems) {
        Platform::ml::ScriptModelWriter::write(directory / item, identity);
    }

    // No loader is passed, so the default platform loader reads the script folders.
    const Murmuro::AsrModels models = BundledMurmuroModels::loadParakeetModels({ resources });

    ASSERT_TRUE(models.preprocessor && models.encoder && models.decoder && models.joint);
    // The real loader keeps the same configuration split as the recording one.
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(models.joint->configuration(), Murmuro::AsrModels::defaultConfiguration());
}

// The Kokoro links go to a cache below a private home directory.
class BundledKokoroLinksTest : public BundledMurmuroModelsTest {
protected:
    // HOME is pointed here, so the cache is created under the temporary root.
    fs::path home = fs::path(root.path().toStdString()) / "home";
    fs::path source = resources / "MurmuroModels" / "Models" / "kokoro";
    fs::path target = home / ".cache" / "murmuro" / "Models" / "kokoro";
    std::optional<Platform::Environment::ScopedOverride> homeOverride;

    void SetUp() override
    {
        fs::create_directories(home);
        // The override is undone in TearDown, before the temporary root is removed.
        homeOverride.emplace("HOME", home.string());
        fs::create_directories(source / "kokoro_21_15s.mlmodelc");
        writeFile(source / "kokoro_21_15s.mlmodelc" / "model.pt", "m");
        writeFile(source / "kokoro_21_5s.mlmodelc" / "model.pt", "m");
        writeFile(source / "vocab.json", "{}");
        writeFile(source / "voices" / "af_heart.json", "[]");
        // A hidden entry. The expected names leave it out, so it must not be linked.
        writeFile(source / ".DS_Store", "x");
    }

    void TearDown() override { homeOverride.reset(); }

    fs::path prepare() { return BundledMurmuroModels::prepareKokoroCacheLinks({ resources }); }

    std::set<std::string> targetNames(const fs::path& folder) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(BundledKokoroLinksTest, EveryVisibleItemIsLinkedAndTheResourceModelIsReturned)
{
    // The returned model path is the one in the resources, not its link in the cache.
    EXPECT_EQ(prepare(), source / "kokoro_21_15s.mlmodelc");

    EXPECT_EQ(targetNames(target),
        (std::set<std::string> { "kokoro_21_15s.mlmodelc", "kokoro_21_5s.mlmodelc", "vocab.json", "voices" }));
    for (const char* name : { "kokoro_21_15s.mlmodelc", "kokoro_21_5s.mlmodelc", "vocab.json" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_symlink(target / name));
        // Each link points at the absolute resource path.
        EXPECT_EQ(fs::read_symlink(target / name), source / name);
    }
    // The engine fetches further voices into this folder: it must be the
    // cache's own, not a link into the resources.
    EXPECT_FALSE(fs::is_symlink(target / "voices"));
    // Inside the cache's own voices folder, each voice file is linked one by one.
    EXPECT_EQ(fs::read_symlink(target / "voices" / "af_heart.json"), source / "voices" / "af_heart.json");
}

TEST_F(BundledKokoroLinksTest, AVoicesLinkIntoTheResourcesBecomesAFolderOfTheCache)
{
    fs::create_directories(target);
    // A voices link left in the cache must become a real folder, without touching the resource
    // files it pointed at.
    fs::create_symlink(source / "voices", target / "voices");

    prepare();

    EXPECT_FALSE(fs::is_symlink(target / "voices"));
    EXPECT_EQ(targetNames(target / "voices"), (std::set<std::string> { "af_heart.json" }));
    EXPECT_TRUE(fs::exists(source / "voices" / "af_heart.json"));
}

TEST_F(BundledKokoroLinksTest, ASecondPreparationAddsNothingAndSucceeds)
{
    prepare();
    const auto before = targetNames(target);
    const auto voicesBefore = targetNames(target / "voices");

    // Preparing again is idempotent: it returns the same path and adds no entries.
    EXPECT_EQ(prepare(), source / "kokoro_21_15s.mlmodelc");
    EXPECT_EQ(targetNames(target), before);
    EXPECT_EQ(targetNames(target / "voices"), voicesBefore);
}

TEST_F(BundledKokoroLinksTest, DanglingLinksAreReplacedAndRealEntriesKept)
{
    fs::create_directories(target / "voices");
    writeFile(target / "voices" / "own.json", "mine");
    writeFile(target / "vocab.json", "kept");
    // A link to a path that does not exist is dangling and gets replaced. A real vocab.json that
    // the user already has is left as it is.
    fs::create_symlink(home / "gone", target / "kokoro_21_5s.mlmodelc");

    prepare();

    EXPECT_EQ(fs::read_symlink(target / "kokoro_21_5s.mlmodelc"), source / "kokoro_21_5s.mlmodelc");
    EXPECT_FALSE(fs::is_symlink(target / "vocab.json"));
    std::ifstream kept(target / "vocab.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    // A real folder gets the missing contents linked into it.
    EXPECT_FALSE(fs::is_symlink(target / "voices"));
    EXPECT_EQ(targetNames(target / "voices"), (std::set<std::string> { "af_heart.json", "own.json" }));
    EXPECT_TRUE(fs::is_symlink(target / "voices" / "af_heart.json"));
}

TEST_F(BundledKokoroLinksTest, WithoutTheFifteenSecondModelNothingIsLinked)
{
    fs::remove_all(source / "kokoro_21_15s.mlmodelc");
    const auto error = modelErrorOf([&] { prepare(); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ModelError::Kind::requiredAssetMissing);
    EXPECT_STREQ(error->what(), "App 内置语音模型缺少 kokoro_21_15s.mlmodelc。");
    // The check comes before anything is created, so not even the cache folder exists.
    EXPECT_FALSE(fs::exists(home / ".cache"));
}

} // namespace
} // namespace Corvale
