/*
 * Tests CTC model handling against a sandbox and a fake model hub: variant names and repositories,
 * reading vocab.json into an id-to-token map, the existence check, downloading into the default
 * cache with reuse and forced refetch, and direct loading with its log lines and errors. The
 * fixture points XDG_DATA_HOME into the sandbox, so default caches land under sandbox/data.
 */
#include "Murmuro/shared/AsrModelsError.h"
#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/vocabulary/CtcModels.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

using namespace Murmuro;
using Murmuro::testing::CtcTestModels;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::testing::writeFile;

namespace {

class CtcModelsTest : public Murmuro::testing::ModelHubTest {
protected:
    CtcModelsTest()
        : ModelHubTest("ctc-models")
    {
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }

    // Every file of a written model folder, served as the variant's
    // repository.
    void serve(CtcModelVariant variant)
    {
        // The files are first written to a local source folder, then each is registered under the
        // variant's remote repository path.
        const auto source = sandbox_ / "source";
        CtcTestModels::write(source);
        for (const auto& [path, content] : Murmuro::testing::filesBelow(source)) {
            hub_.addFile(variant.repo().remotePath(), path, content);
        }
    }
};

} // namespace

TEST(CtcModelVariant, RawValuesAreCaseSensitive)
{
    EXPECT_EQ(CtcModelVariant::fromRawValue("ctc110m"), CtcModelVariant::ctc110m);
    EXPECT_EQ(CtcModelVariant::fromRawValue("ctc06b"), CtcModelVariant::ctc06b);
    EXPECT_FALSE(CtcModelVariant::fromRawValue("ctc110M"));
    EXPECT_EQ(CtcModelVariant(CtcModelVariant::ctc06b).displayName(), "Parakeet CTC 0.6B (pure)");
    EXPECT_EQ(CtcModelVariant(CtcModelVariant::ctc110m).displayName(), "Parakeet CTC 110M (hybrid)");
    EXPECT_EQ(CtcModelVariant(CtcModelVariant::ctc110m).repo().rawValue(), "Ondaria/parakeet-ctc-110m-coreml");
    // allCases puts ctc06b second.
    EXPECT_EQ(CtcModelVariant::allCases()[1].rawValue(), "ctc06b");
}

TEST_F(CtcModelsTest, VocabularyKeysMustBeDecimalIds)
{
    // Only keys that parse fully as decimal integers survive: "+2" and "-3" are kept, while "x",
    // "1.0", "", "+", " 4" and a value too large for int are dropped. An array document, or one
    // non-string value anywhere, leaves the map empty.
    const struct {
        std::string document;
        std::map<int, std::string> vocabulary;
    } cases[] = {
        { R"({"0": "a", "x": "b", "+2": "c"})", { { 0, "a" }, { 2, "c" } } },
        { R"(["a", "b"])", {} },
        { R"({"0": "a", "1": 5})", {} },
        { R"({"-3": "m", "1.0": "f", "": "e", "+": "p", " 4": "s", "99999999999999999999": "big"})", { { -3, "m" } } },
    };
    for (const auto& c : cases) {
        writeFile(sandbox_ / "vocab.json", c.document);
        EXPECT_EQ(CtcModels::loadVocabulary(sandbox_), c.vocabulary) << c.document;
    }
    // Malformed JSON throws a decoding error, while a missing file is reported as modelNotFound
    // with its full path.
    writeFile(sandbox_ / "vocab.json", "{");
    EXPECT_THROW(CtcModels::loadVocabulary(sandbox_), Platform::json::DecodingError);
    std::filesystem::remove(sandbox_ / "vocab.json");
    try {
        CtcModels::loadVocabulary(sandbox_);
        FAIL() << "loaded a missing vocabulary";
    } catch (const AsrModelsError& error) {
        EXPECT_EQ(error.kind(), AsrModelsErrorKind::modelNotFound);
        EXPECT_EQ(
            error.errorDescription(), "ASR model 'vocab.json' not found at: " + (sandbox_ / "vocab.json").string());
    }
}

TEST_F(CtcModelsTest, ModelsExistOnlyWithTheVocabulary)
{
    CtcTestModels::write(sandbox_);
    EXPECT_TRUE(CtcModels::modelsExist(sandbox_));
    // Removing vocab.json alone is enough to make modelsExist false.
    std::filesystem::remove(sandbox_ / "vocab.json");
    EXPECT_FALSE(CtcModels::modelsExist(sandbox_));
}

TEST_F(CtcModelsTest, ACompleteCacheIsUsedWithoutAskingTheHub)
{
    const auto cache = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b);
    EXPECT_EQ(cache, sandbox_ / "data/Murmuro/Models/parakeet-ctc-0.6b-coreml");
    CtcTestModels::write(cache);
    SystemLogRecorder log("CtcModels");
    // With every file already cached, download returns the cache path without a single hub request
    // and logs only the two lines below.
    EXPECT_EQ(CtcModels::download(std::nullopt, CtcModelVariant::ctc06b), cache);
    EXPECT_TRUE(hub_.requestedPaths().empty());
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { "Preparing CTC models (Parakeet CTC 0.6B (pure)) at: " + cache.string(),
            "CTC models already present at: " + cache.string() }));
}

TEST_F(CtcModelsTest, AMissingRepositoryIsDownloadedAndLoaded)
{
    serve(CtcModelVariant::ctc110m);
    const auto models = CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m);
    EXPECT_TRUE(CtcModels::modelsExist(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m)));
    EXPECT_EQ(models.vocabulary, CtcTestModels::vocabulary());
    EXPECT_EQ(models.variant, CtcModelVariant::ctc110m);
    EXPECT_EQ(models.configuration, CtcModels::defaultConfiguration());
    ASSERT_NE(models.melSpectrogram, nullptr);
    ASSERT_NE(models.encoder, nullptr);

    // Forcing removes what is there and fetches it again.
    const std::size_t requests = hub_.requestedPaths().size();
    // Passing true forces a refetch, which must issue new hub requests beyond those of the first
    // download.
    CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, true);
    EXPECT_GT(hub_.requestedPaths().size(), requests);
}

TEST_F(CtcModelsTest, DirectLoadingNamesTheMissingModel)
{
    const auto folder = sandbox_ / "direct";
    std::filesystem::create_directories(folder);
    const struct {
        std::string remove;
        std::string message;
    } cases[] = {
        { "MelSpectrogram.mlmodelc",
            "ASR model 'MelSpectrogram' not found at: " + (folder / "MelSpectrogram.mlmodelc").string() },
        { "AudioEncoder.mlmodelc",
            "ASR model 'AudioEncoder' not found at: " + (folder / "AudioEncoder.mlmodelc").string() },
    };
    for (const auto& c : cases) {
        // The folder is rewritten each round, so only the one model named by the case is missing.
        CtcTestModels::write(folder);
        std::filesystem::remove_all(folder / c.remove);
        try {
            CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
            ADD_FAILURE() << "loaded without " << c.remove;
        } catch (const AsrModelsError& error) {
            EXPECT_EQ(error.kind(), AsrModelsErrorKind::modelNotFound);
            EXPECT_EQ(error.errorDescription(), c.message);
        }
    }
}

TEST_F(CtcModelsTest, DirectLoadingLogsEachModelAndTheVocabularySize)
{
    const auto folder = sandbox_ / "direct";
    SystemLogRecorder log("CtcModels");
    CtcTestModels::load(folder, {});
    // Direct loading logs the folder, each model, the compute units and the vocabulary size, 28
    // tokens from the test vocabulary, in this order.
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { "Loading CTC models directly from: " + folder.string(),
            "Loaded MelSpectrogram directly from: " + (folder / "MelSpectrogram.mlmodelc").string(),
            "Loaded AudioEncoder directly from: " + (folder / "AudioEncoder.mlmodelc").string(),
            "CTC models loaded with computeUnits: cpuAndNeuralEngine",
            "Loaded CTC vocabulary with 28 tokens from " + (folder / "vocab.json").string(),
            "Successfully loaded CTC models directly (28 vocab tokens)" }));
}

TEST_F(CtcModelsTest, AModelThatCannotBeCompiledEither)
{
    const auto folder = sandbox_ / "direct";
    CtcTestModels::write(folder);
    std::filesystem::remove_all(folder / "AudioEncoder.mlmodelc");
    // A plain file takes the encoder folder's place, so direct loading fails, compilation is tried
    // next, and that also fails with a PlatformError.
    writeFile(folder / "AudioEncoder.mlmodelc", "not a model folder");
    SystemLogRecorder log("CtcModels");
    EXPECT_THROW(CtcModels::loadDirect(folder, CtcModelVariant::ctc110m), Platform::PlatformError);
    const auto messages = log.messages();
    EXPECT_EQ(messages.back(), "Direct load failed, attempting compilation...");
}
