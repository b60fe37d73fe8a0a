/*
 * Tests for finding, loading and downloading the Qwen3 ASR model set: how variant names map to hub
 * sub-folders, how a folder's encoder, decoder, embedding table and vocabulary are found and
 * loaded, and which missing file an error names. They also check how download reuses a complete
 * cache folder or fills a target folder from the test hub. The fixture points the data home into
 * its sandbox so the default cache path is known, writes loadable test models and symlinks the
 * shared embedding table. Embedding-file checks and vocabulary parsing are covered by table-driven
 * cases.
 */
#include "Murmuro/streaming/EmbeddingWeights.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Murmuro/streaming/Qwen3AsrModels.h"
#include "Murmuro/streaming/tests/Qwen3TestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Murmuro;
using Murmuro::testing::qwen3ErrorOf;
using Murmuro::testing::Qwen3TestModels;
using Murmuro::testing::writeFile;

namespace {

// Hub repository that holds one sub-folder per variant; serveBothVariants registers files under
// it.
const std::string kQwen3Repository = "Ondaria/qwen3-asr-0.6b-coreml";

// Builds on the hub fixture's sandbox, environment and hub, so no test touches the real data home
// or network.
class Qwen3AsrModelsTest : public Murmuro::testing::ModelHubTest {
protected:
    Qwen3AsrModelsTest()
        : ModelHubTest("qwen3-models")
    {
        // Redirecting the data home makes defaultCacheDirectory resolve inside the sandbox, which
        // defaultFolder then mirrors.
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }

    std::filesystem::path defaultFolder() const
    {
        // Data home, then Murmuro/Models, then the variant's repo folderName
        // ("qwen3-asr-0.6b-coreml/f32" for f32, as the variant test shows).
        return sandbox_ / "data" / "Murmuro" / "Models" / "qwen3-asr-0.6b-coreml" / "f32";
    }

    // The two models, the shared embedding table (linked) and a vocabulary.
    void writeModelSet(const std::filesystem::path& folder)
    {
        Qwen3TestModels::writeEncoder(folder / "qwen3_asr_audio_encoder.mlmodelc");
        Qwen3TestModels::writeDecoder(folder / "qwen3_asr_decoder_stateful.mlmodelc");
        // A symlink instead of a copy avoids writing the 311164936-byte table into every test
        // folder.
        std::filesystem::create_symlink(Qwen3TestModels::sharedEmbeddingFile(), folder / "qwen3_asr_embeddings.bin");
        // The file maps text to id; loading inverts it to id-to-text, as the first load test
        // expects.
        writeFile(folder / "vocab.json", R"({"Hello": 9707, "Ġworld": 1879})");
    }

    // Marker files under both variants' sub-folders of the hub repository.
    void serveBothVariants()
    {
        for (const std::string variant : { "f32", "int8" }) {
            for (const std::string path : { "qwen3_asr_audio_encoder.mlmodelc/model.pt",
                     "qwen3_asr_decoder_stateful.mlmodelc/model.pt", "qwen3_asr_embeddings.bin", "vocab.json" }) {
                // Each marker's content is its variant plus path, so a test can tell which
                // variant's file reached a folder.
                hub_.addFile(kQwen3Repository, variant + "/" + path, variant + " " + path);
            }
        }
    }
};

} // namespace

// Parsing matches only the exact lower-case names; the repo id appends the variant to the
// repository, and the folder name uses its last component.
TEST(Qwen3AsrVariant, RawValuesAreCaseSensitiveAndNameTheirSubFolder)
{
    EXPECT_EQ(Qwen3AsrVariant::fromRawValue("int8"), Qwen3AsrVariant::int8);
    EXPECT_EQ(Qwen3AsrVariant::fromRawValue("f32"), Qwen3AsrVariant::f32);
    EXPECT_FALSE(Qwen3AsrVariant::fromRawValue("INT8"));
    EXPECT_EQ(Qwen3AsrVariant(Qwen3AsrVariant::f32).repo().rawValue(), "Ondaria/qwen3-asr-0.6b-coreml/f32");
    EXPECT_EQ(Qwen3AsrVariant(Qwen3AsrVariant::int8).repo().folderName(), "qwen3-asr-0.6b-coreml/int8");
}

TEST_F(Qwen3AsrModelsTest, PackagesFailTheCompletenessTestYetLoadAndStayCompiled)
{
    const auto folder = sandbox_ / "set";
    writeModelSet(folder);
    EXPECT_TRUE(Qwen3AsrModels::modelsExist(folder));

    // A package is not counted as complete, yet load accepts it; the later checks show a compiled
    // .mlmodelc appears beside it.
    std::filesystem::rename(folder / "qwen3_asr_audio_encoder.mlmodelc", folder / "qwen3_asr_audio_encoder.mlpackage");
    EXPECT_FALSE(Qwen3AsrModels::modelsExist(folder));
    const Qwen3AsrModels models = Qwen3AsrModels::load(folder, Platform::ml::ComputeUnits::cpuOnly);
    ASSERT_NE(models.audioEncoder, nullptr);
    ASSERT_NE(models.decoderStateful, nullptr);
    // 151936 rows is the vocabulary size of the shared embedding table.
    EXPECT_EQ(models.embeddingWeights->vocabSize(), 151936);
    EXPECT_EQ(models.vocabulary, (Qwen3AsrModels::Vocabulary { { 9707, "Hello" }, { 1879, "Ġworld" } }));
    EXPECT_NE(models.decoderStateful->makeState(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "qwen3_asr_audio_encoder.mlmodelc" / "model.pt"));
    // After load, the compiled encoder is present, so the folder now passes the completeness test.
    EXPECT_TRUE(Qwen3AsrModels::modelsExist(folder));
}

TEST_F(Qwen3AsrModelsTest, AMissingFileIsNamed)
{
    const auto folder = sandbox_ / "set";
    writeModelSet(folder);
    // A missing model is named without its extension, while the embedding table and vocabulary are
    // named as files.
    std::filesystem::remove_all(folder / "qwen3_asr_decoder_stateful.mlmodelc");
    EXPECT_EQ(qwen3ErrorOf([&] { Qwen3AsrModels::load(folder, Platform::ml::ComputeUnits::all); }),
        Qwen3AsrError::modelNotFound("qwen3_asr_decoder_stateful"));
    // Writing the decoder as a package satisfies load again, so the next missing file is the one
    // reported.
    Qwen3TestModels::writeDecoder(folder / "qwen3_asr_decoder_stateful.mlpackage");
    std::filesystem::remove(folder / "qwen3_asr_embeddings.bin");
    EXPECT_EQ(qwen3ErrorOf([&] { Qwen3AsrModels::load(folder, Platform::ml::ComputeUnits::all); }),
        Qwen3AsrError::modelNotFound("qwen3_asr_embeddings.bin"));
    std::filesystem::remove(folder / "vocab.json");
    EXPECT_EQ(
        qwen3ErrorOf([&] { Qwen3AsrModels::loadVocabulary(folder); }), Qwen3AsrError::modelNotFound("vocab.json"));
}

// Files of a single "x" byte are enough: completeness looks at presence, not content, and then the
// hub is never asked.
TEST_F(Qwen3AsrModelsTest, ACompleteDefaultFolderIsReturnedWithoutAskingTheHub)
{
    for (const std::string name : { "qwen3_asr_audio_encoder.mlmodelc/model.pt",
             "qwen3_asr_decoder_stateful.mlmodelc/model.pt", "qwen3_asr_embeddings.bin", "vocab.json" }) {
        writeFile(defaultFolder() / name, "x");
    }
    EXPECT_EQ(Qwen3AsrModels::defaultCacheDirectory(Qwen3AsrVariant::f32), defaultFolder());
    EXPECT_EQ(Qwen3AsrModels::download(Qwen3AsrVariant::f32), defaultFolder());
    EXPECT_TRUE(hub_.requestedPaths().empty());
}

// With no folder given the default cache is filled; a given folder is used as it stands, and one
// already ending in the repo and variant is not nested again.
TEST_F(Qwen3AsrModelsTest, DownloadFillsTheFolderItReturns)
{
    serveBothVariants();
    const struct {
        std::optional<std::filesystem::path> given;
        std::filesystem::path filled;
    } cases[] = {
        { std::nullopt, defaultFolder() },
        { sandbox_ / "mine", sandbox_ / "mine" },
        { sandbox_ / "elsewhere" / "qwen3-asr-0.6b-coreml" / "f32",
            sandbox_ / "elsewhere" / "qwen3-asr-0.6b-coreml" / "f32" },
    };
    // Three cases of four files each account for the twelve files counted at the end.
    for (const auto& c : cases) {
        // A stale file of an earlier download goes with `force`.
        writeFile(c.filled / "stale.txt", "old");
        // The third argument forces a fresh download, which clears the stale file the case wrote
        // first.
        EXPECT_EQ(Qwen3AsrModels::download(Qwen3AsrVariant::f32, c.given, true), c.filled);
        EXPECT_EQ(Murmuro::testing::filesBelow(c.filled),
            (Murmuro::testing::Files {
                { "qwen3_asr_audio_encoder.mlmodelc/model.pt", "f32 qwen3_asr_audio_encoder.mlmodelc/model.pt" },
                { "qwen3_asr_decoder_stateful.mlmodelc/model.pt", "f32 qwen3_asr_decoder_stateful.mlmodelc/model.pt" },
                { "qwen3_asr_embeddings.bin", "f32 qwen3_asr_embeddings.bin" }, { "vocab.json", "f32 vocab.json" } }))
            << c.filled;
    }
    // Nothing was staged or fetched anywhere else.
    EXPECT_EQ(Murmuro::testing::filesBelow(sandbox_).size(), 12u);
}

// The header is checked first (0 and 7 bytes are too short for two 32-bit fields), then vocab
// size, then hidden size, then total length: the third case is wrong in both sizes but only vocab
// is reported.
TEST_F(Qwen3AsrModelsTest, EmbeddingFilesAreCheckedInOrder)
{
    const struct {
        std::int64_t length;
        std::uint32_t vocabSize;
        std::uint32_t hiddenSize;
        std::string description;
    } cases[] = {
        { 0, 151936, 1024, "Invalid vocabulary file" },
        { 7, 151936, 1024, "Invalid vocabulary file" },
        { 8, 151643, 1000, "Generation failed: Embedding vocab size 151643 != config 151936" },
        { 8, 151936, 1000, "Generation failed: Embedding hidden size 1000 != config 1024" },
        { 311164935, 151936, 1024,
            "Generation failed: Embedding file size mismatch: expected 311164936, got 311164935" },
        { 311164937, 151936, 1024,
            "Generation failed: Embedding file size mismatch: expected 311164936, got 311164937" },
    };
    const auto file = sandbox_ / "qwen3_asr_embeddings.bin";
    std::filesystem::create_directories(sandbox_);
    for (const auto& c : cases) {
        Qwen3TestModels::writeEmbeddingFile(file, c.length, c.vocabSize, c.hiddenSize);
        EXPECT_EQ(qwen3ErrorOf([&] { EmbeddingWeights weights(file); }).errorDescription(), c.description) << c.length;
    }
    // A missing file surfaces as a filesystem error, not as a Qwen3AsrError.
    EXPECT_THROW(EmbeddingWeights(sandbox_ / "absent.bin"), std::filesystem::filesystem_error);
}

TEST(Qwen3EmbeddingWeights, RowsAreConvertedOnDemandAndZeroOutsideTheTable)
{
    const auto weights = Qwen3TestModels::sharedEmbeddingWeights();
    EXPECT_EQ(weights->data().size(), 311164936u);
    const std::vector<float> zeros(1024, 0.0f);
    // Ids below 0 or at vocabSize and above yield a zero row of the hidden size 1024 instead of
    // throwing.
    EXPECT_EQ(weights->embedding(-1), zeros);
    EXPECT_EQ(weights->embedding(151936), zeros);
    EXPECT_TRUE(weights->embeddings(std::vector<std::int32_t> {}).empty());

    // The test table has values only in the first four columns, so the expected row keeps zeros in
    // the other 1020.
    std::vector<float> hello = zeros;
    for (int k = 0; k < 4; ++k) {
        hello[static_cast<std::size_t>(k)] = Qwen3TestModels::embeddingValue(9707, k);
    }
    ASSERT_NE(hello, zeros);
    // A batch keeps input order and puts a zero row where an id is out of range.
    EXPECT_EQ(weights->embeddings(std::vector<std::int32_t> { 9707, -1, 9707 }),
        (std::vector<std::vector<float>> { hello, zeros, hello }));
    // The overload that writes into a caller's buffer needs exactly the hidden size; 1023 entries
    // are refused.
    std::vector<float> shortRow(1023);
    EXPECT_THROW(weights->embedding(9707, shortRow), std::invalid_argument);
}

TEST_F(Qwen3AsrModelsTest, VocabulariesMapTextsToIntegerIds)
{
    const struct {
        std::string document;
        std::optional<Qwen3AsrModels::Vocabulary> vocabulary;
    } cases[] = {
        { R"({"a": 1, "Ġb": 151935, "c": -2})",
            Qwen3AsrModels::Vocabulary { { 1, "a" }, { 151935, "Ġb" }, { -2, "c" } } },
        { R"(["a", "b"])", std::nullopt },
        { R"({"a": 1.5})", std::nullopt },
        { R"({"a": "1"})", std::nullopt },
        { R"({"a": 18446744073709551615})", std::nullopt },
    };
    for (const auto& c : cases) {
        writeFile(sandbox_ / "vocab.json", c.document);
        if (c.vocabulary) {
            EXPECT_EQ(Qwen3AsrModels::loadVocabulary(sandbox_), *c.vocabulary) << c.document;
        } else {
            EXPECT_EQ(
                qwen3ErrorOf([&] { Qwen3AsrModels::loadVocabulary(sandbox_); }), Qwen3AsrError::invalidVocabulary())
                << c.document;
        }
    }
    // Duplicate ids collapse to one entry; which text survives is left open, so either is
    // accepted.
    writeFile(sandbox_ / "vocab.json", R"({"a": 5, "b": 5, "c": 6})");
    const auto shared = Qwen3AsrModels::loadVocabulary(sandbox_);
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_TRUE(shared.at(5) == "a" || shared.at(5) == "b");
    writeFile(sandbox_ / "vocab.json", "{");
    // Malformed JSON raises the decoder's own error rather than invalidVocabulary.
    EXPECT_THROW(Qwen3AsrModels::loadVocabulary(sandbox_), Platform::json::DecodingError);
}
