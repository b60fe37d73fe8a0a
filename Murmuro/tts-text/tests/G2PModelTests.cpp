/*
 * Tests G2PModel against small vocabulary files and fake encoder and decoder model folders,
 * written into scratch directories. The fixture model reads its folder and a map-backed
 * environment, and a log recorder captures what it logs, so tests check returned tokens, thrown
 * G2PModelError values and log lines together. The cases cover greedy decoding, vocabulary
 * parsing, missing or failing files, caching of a finished load, sharing one load across threads,
 * and behaviour when CI is set.
 */
#include "Murmuro/tts-text/G2PModel.h"

#include "Murmuro/testing/G2PTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/G2PModelError.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

namespace Murmuro::G2PModelTests {

using testing::G2PTestModels;
using Tokens = std::vector<std::string>;

// Graphemes a, b, é; the copy decoder answers id + 10 for every encoder input
// id, so the phonemes spell out what the encoder was given.
const char* const kCopyVocabulary = R"({
    "grapheme_to_id": {"a": 20, "b": 21, "\u00e9": 22, "ab": 50, "": 51},
    "id_to_phoneme": {"11": "<bos>", "12": "<eos>", "13": "<unk>", "30": "A", "31": "B", "32": "E",
        "96": "wrong previous ids", "97": "wrong start id", "98": "wrong causal mask",
        "99": "wrong position ids", "x": "not an id", "": "no id"}
})";

// For the score-rows decoder: 40 to 43 are phonemes; 0, bos, unk are mapped
// too so that skipping them shows.
const char* const kRowsVocabulary = R"({
    "grapheme_to_id": {"a": 20},
    "id_to_phoneme": {"0": "zero", "1": "bos", "2": "eos", "3": "unk",
        "40": "z", "41": "y", "42": "x", "+43": "w"}
})";

// Width of each one-hot score row; it exceeds every id the rows tests pick, up to 77.
constexpr int kRowsVocabularySize = 80;

class G2PModelTest : public ::testing::Test {
protected:
    // The model asks for its folder and for environment variables through these lambdas, which
    // read the fixture's members, so a test can write files and set variables after the model is
    // built.
    G2PModel model { [this] { return folder.path(); },
        [this](const std::string& name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        } };

    void writeVocabulary(const std::string& json) { testing::writeFile(folder / "g2p_vocab.json", json); }

    // The copy decoder must know the start and end ids the model sends. 1 and 2 are the ones used
    // when the vocabulary names none, as the <bos> = 11 and <eos> = 12 answers show.
    void writeCopyModels(int bos = 1, int eos = 2)
    {
        G2PTestModels::writeEnglishEncoder(folder / "G2PEncoder.mlmodelc");
        G2PTestModels::writeEnglishCopyDecoder(folder / "G2PDecoder.mlmodelc", bos, eos);
    }

    void writeRowsModels(const std::vector<int>& ids)
    {
        writeVocabulary(kRowsVocabulary);
        G2PTestModels::writeEnglishEncoder(folder / "G2PEncoder.mlmodelc");
        G2PTestModels::writeScoreRowsDecoder(
            folder / "G2PDecoder.mlmodelc", G2PTestModels::oneHotRows(ids, kRowsVocabularySize));
    }

    // Returns the G2PModelError that phonemize throws. If nothing is thrown, the test is failed
    // and a placeholder error is returned so the caller's comparison still runs.
    G2PModelError phonemizeError(const std::string& word)
    {
        try {
            model.phonemize(word);
        } catch (const G2PModelError& error) {
            return error;
        }
        ADD_FAILURE() << "no G2PModelError for " << word;
        return G2PModelError::encoderPredictionFailed();
    }

    ScratchDirectory folder;
    std::map<std::string, std::string> environment;
    // Captures messages logged under the G2PModel category, so tests can count vocabulary and
    // model loads.
    testing::SystemLogRecorder log { "G2PModel" };
};

// Trace for "ab": a = 20 and b = 21 are framed by bos 1 and eos 2, and the copy decoder answers
// 11, 30, 31, 12, which map to <bos>, A, B, <eos>.
TEST_F(G2PModelTest, EncodesTheWordBetweenBosAndEosAndFeedsTheDecoderItsOwnPicks)
{
    // The log check below counts 3 of the 5 grapheme keys and 10 of the 12 phoneme keys.
    writeVocabulary(kCopyVocabulary);
    writeCopyModels();
    const struct {
        const char* what;
        std::string word;
        Tokens expected;
    } cases[] = {
        { "known characters", "ab", { "<bos>", "A", "B", "<eos>" } },
        { "empty word is bos and eos only", "", { "<bos>", "<eos>" } },
        { "unknown characters send the unk id", "a?c", { "<bos>", "A", "<unk>", "<unk>", "<eos>" } },
        { "a decomposed character is one grapheme", "e\u0301", { "<bos>", "E", "<eos>" } },
    };
    // In "a?c", both ? and c are missing from the vocabulary, so each becomes unk 3 and comes back
    // as 13 <unk>. An e followed by U+0301 must reach id 22 of the precomposed é to come back as
    // E.
    for (const auto& c : cases) {
        EXPECT_EQ(model.phonemize(c.word), c.expected) << c.what;
    }
    // Keys of several characters or none, and ids that are no integers, are
    // not counted.
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { "Loaded G2P vocab (3 graphemes, 10 phonemes)", "Loaded G2P CoreML models" }));
}

// Ids 5, 6 and 7 from the file replace the defaults. So "a!" is sent as 5, 20, 7, 6, and the id +
// 10 answers 15, 30, 17, 16 read as <bos>, A, <unk>, <eos>.
TEST_F(G2PModelTest, SpecialIdsComeFromTheVocabulary)
{
    writeVocabulary(R"({"grapheme_to_id": {"a": 20}, "bos_token_id": 5, "eos_token_id": 6, "unk_token_id": 7,
        "id_to_phoneme": {"5": "bos", "15": "<bos>", "16": "<eos>", "17": "<unk>", "30": "A"}})");
    writeCopyModels(5, 6);
    EXPECT_EQ(model.phonemize("a!"), (Tokens { "<bos>", "A", "<unk>", "<eos>" }));
}

TEST_F(G2PModelTest, GreedyDecodingRules)
{
    // 63 picks of z, then y, x and eos. The 64th pick is y, so decoding stops there, and x and the
    // end token are never read.
    const std::vector<int> sixtyThreeZ(63, 40);
    std::vector<int> capped = sixtyThreeZ;
    capped.insert(capped.end(), { 41, 42, 2 });
    const struct {
        const char* what;
        std::vector<int> picks;
        std::optional<Tokens> expected;
    } cases[] = {
        { "eos first gives nothing", { 2 }, std::nullopt },
        { "ids 0, bos, unk and unmapped ids are dropped", { 0, 1, 3, 77, 40, 2 }, Tokens { "z" } },
        { "a signed key is an id", { 43, 2 }, Tokens { "w" } },
        { "only dropped ids give nothing", { 0, 3, 77, 2 }, std::nullopt },
        { "stops after the 64th id without an end token", capped,
            [&] {
                Tokens tokens(63, "z");
                tokens.push_back("y");
                return tokens;
            }() },
    };
    for (const auto& c : cases) {
        // Each case gets its own folder and model, because a model that has loaded does not read
        // its files again.
        ScratchDirectory caseFolder;
        G2PModel caseModel([&] { return caseFolder.path(); }, [](const std::string&) { return std::nullopt; });
        testing::writeFile(caseFolder / "g2p_vocab.json", kRowsVocabulary);
        G2PTestModels::writeEnglishEncoder(caseFolder / "G2PEncoder.mlmodelc");
        G2PTestModels::writeScoreRowsDecoder(
            caseFolder / "G2PDecoder.mlmodelc", G2PTestModels::oneHotRows(c.picks, kRowsVocabularySize));
        EXPECT_EQ(caseModel.phonemize("a"), c.expected) << c.what;
    }
}

// The first row ties 40 and 41 at 0.5, and 40 (z) wins as the lower index. The second row shows
// that a higher score, 42 (x), still beats a lower index.
TEST_F(G2PModelTest, TiesGoToTheLowestIndex)
{
    std::vector<float> tie(kRowsVocabularySize, 0.0f);
    tie[41] = 0.5f;
    tie[40] = 0.5f;
    std::vector<float> higherLater(kRowsVocabularySize, 0.0f);
    higherLater[40] = 0.5f;
    higherLater[42] = 0.75f;
    std::vector<float> end(kRowsVocabularySize, 0.0f);
    end[2] = 1.0f;
    writeVocabulary(kRowsVocabulary);
    G2PTestModels::writeEnglishEncoder(folder / "G2PEncoder.mlmodelc");
    G2PTestModels::writeScoreRowsDecoder(folder / "G2PDecoder.mlmodelc", { tie, higherLater, end });
    EXPECT_EQ(model.phonemize("a"), (Tokens { "z", "x" }));
}

// Files are checked in the order vocabulary, encoder, decoder. Each failure names the first one
// missing, and each file written makes the next call get one step further, so no failure is
// cached.
TEST_F(G2PModelTest, MissingFilesNameTheFirstMissingOneAndNothingIsCached)
{
    EXPECT_EQ(phonemizeError("a"),
        G2PModelError::vocabLoadFailed("g2p_vocab.json not found at " + (folder / "g2p_vocab.json").string()));
    writeVocabulary(kRowsVocabulary);
    EXPECT_EQ(phonemizeError("a"),
        G2PModelError::modelLoadFailed(
            "G2PEncoder.mlmodelc not found at " + (folder / "G2PEncoder.mlmodelc").string()));
    G2PTestModels::writeEnglishEncoder(folder / "G2PEncoder.mlmodelc");
    // Cleared so that the check below counts only the two vocabulary reads of the next two calls.
    // kRowsVocabulary has 1 grapheme and 8 phoneme keys, "+43" included.
    log.clear();
    const G2PModelError decoderMissing = G2PModelError::modelLoadFailed(
        "G2PDecoder.mlmodelc not found at " + (folder / "G2PDecoder.mlmodelc").string());
    EXPECT_EQ(phonemizeError("a"), decoderMissing);
    EXPECT_STREQ(decoderMissing.what(),
        ("Failed to load G2P CoreML model: G2PDecoder.mlmodelc not found at "
            + (folder / "G2PDecoder.mlmodelc").string())
            .c_str());
    EXPECT_THROW(model.ensureModelsAvailable(), G2PModelError);
    // The vocabulary is read again on every call and neither model is loaded.
    EXPECT_EQ(log.messages(), std::vector<std::string>(2, "Loaded G2P vocab (1 graphemes, 8 phonemes)"));

    // Once the decoder exists, the same model object loads and answers.
    G2PTestModels::writeScoreRowsDecoder(folder / "G2PDecoder.mlmodelc", G2PTestModels::oneHotRows({ 40, 2 }, 80));
    EXPECT_EQ(model.phonemize("a"), Tokens { "z" });
}

// After ensureModelsAvailable, the removed vocabulary and decoder are not needed. The two log
// lines are the single vocabulary load and the single model load.
TEST_F(G2PModelTest, OnceLoadedTheFilesAreNotReadAgain)
{
    writeRowsModels({ 40, 2 });
    model.ensureModelsAvailable();
    std::filesystem::remove(folder / "g2p_vocab.json");
    std::filesystem::remove_all(folder / "G2PDecoder.mlmodelc");
    EXPECT_EQ(model.phonemize("a"), Tokens { "z" });
    EXPECT_EQ(log.messages().size(), 2u);
}

// Six threads call phonemize on one model at once, and only two log lines appear, so they share
// one load. The jthreads join when the inner scope ends, before the results are read.
TEST_F(G2PModelTest, ConcurrentCallersShareOneLoad)
{
    writeVocabulary(kCopyVocabulary);
    writeCopyModels();
    std::vector<std::optional<Tokens>> results(6);
    {
        std::vector<std::jthread> callers;
        for (auto& result : results)
            callers.emplace_back([&] { result = model.phonemize("ba"); });
    }
    for (const auto& result : results)
        EXPECT_EQ(result, (Tokens { "<bos>", "B", "A", "<eos>" }));
    EXPECT_EQ(log.messages().size(), 2u);
}

TEST_F(G2PModelTest, MalformedVocabularies)
{
    G2PTestModels::writeEnglishEncoder(folder / "G2PEncoder.mlmodelc");
    // The decoder answers eos at once, so only the vocabulary decides each case.
    G2PTestModels::writeScoreRowsDecoder(folder / "G2PDecoder.mlmodelc", G2PTestModels::oneHotRows({ 2 }, 80));
    const G2PModelError invalid = G2PModelError::vocabLoadFailed("invalid JSON structure");
    const struct {
        const char* what;
        std::string json;
        G2PModelError expected;
    } cases[] = {
        { "top level is an array", "[]", invalid },
        { "no grapheme_to_id", R"({"id_to_phoneme": {}})", invalid },
        { "no id_to_phoneme", R"({"grapheme_to_id": {}})", invalid },
        { "a grapheme id is text", R"({"grapheme_to_id": {"a": "1"}, "id_to_phoneme": {}})", invalid },
        { "a grapheme id has a fraction", R"({"grapheme_to_id": {"a": 1.5}, "id_to_phoneme": {}})", invalid },
        { "a phoneme is a number", R"({"grapheme_to_id": {}, "id_to_phoneme": {"1": 2}})", invalid },
        { "id_to_phoneme is an array", R"({"grapheme_to_id": {}, "id_to_phoneme": ["a"]})", invalid },
        // Ids the 32-bit network input cannot carry would be sent as other ids.
        { "a grapheme id beyond 32 bits", R"({"grapheme_to_id": {"a": 4294967316}, "id_to_phoneme": {}})",
            G2PModelError::vocabLoadFailed("token id 4294967316 does not fit in 32 bits") },
        { "a special id beyond 32 bits", R"({"grapheme_to_id": {}, "id_to_phoneme": {}, "bos_token_id": -2147483649})",
            G2PModelError::vocabLoadFailed("token id -2147483649 does not fit in 32 bits") },
    };
    for (const auto& c : cases) {
        writeVocabulary(c.json);
        EXPECT_EQ(phonemizeError("a"), c.expected) << c.what;
    }
    // Truncated JSON fails inside the JSON decoder, and its DecodingError passes through instead
    // of becoming a G2PModelError.
    writeVocabulary("{\"grapheme_to_id\": ");
    EXPECT_THROW(model.phonemize("a"), Platform::json::DecodingError);
}

// A quoted bos, a fractional eos and a null unk are all ignored rather than rejected. The default
// bos and unk show up as <bos> and <unk>.
TEST_F(G2PModelTest, SpecialIdsThatAreNoIntegersAreIgnored)
{
    writeVocabulary(R"({"grapheme_to_id": {"a": 20}, "bos_token_id": "5", "eos_token_id": 6.0, "unk_token_id": null,
        "id_to_phoneme": {"11": "<bos>", "12": "<eos>", "13": "<unk>", "16": "eos6", "30": "A"}})");
    writeCopyModels(1, 6);
    EXPECT_EQ(model.phonemize("a?"), (Tokens { "<bos>", "A", "<unk>", "eos6" }));
}

// With CI set, even to an empty string, a failed load makes phonemize return no result and log an
// error for every word, instead of throwing.
TEST_F(G2PModelTest, InCiLoadFailuresGiveNoResultWithAWarningEachTime)
{
    environment["CI"] = "";
    EXPECT_EQ(model.phonemize("abc"), std::nullopt);
    EXPECT_EQ(model.phonemize("xyz"), std::nullopt);
    EXPECT_EQ(log.lines(),
        (std::vector<testing::SystemLogRecorder::Line> {
            { AppLogger::SystemLogType::error, "G2P unavailable in CI, returning nil for word: abc" },
            { AppLogger::SystemLogType::error, "G2P unavailable in CI, returning nil for word: xyz" } }));
    // The loader itself still reports the failure.
    EXPECT_THROW(model.ensureModelsAvailable(), G2PModelError);
}

// Errors that happen after loading are thrown even with CI set. Each case pairs an encoder writer
// with a decoder writer and expects the matching prediction error.
TEST_F(G2PModelTest, PredictionFailuresThrowTheirOwnCasesAlsoInCi)
{
    environment["CI"] = "true";
    writeVocabulary(kRowsVocabulary);
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> encoder;
        std::function<void(const std::filesystem::path&)> decoder;
        G2PModelError expected;
    } cases[] = {
        { "encoder fails", G2PTestModels::writeFailingModel,
            [](const auto& path) { G2PTestModels::writeScoreRowsDecoder(path, G2PTestModels::oneHotRows({ 2 }, 80)); },
            G2PModelError::encoderPredictionFailed() },
        { "encoder lacks its output", G2PTestModels::writeModelWithoutExpectedOutput,
            [](const auto& path) { G2PTestModels::writeScoreRowsDecoder(path, G2PTestModels::oneHotRows({ 2 }, 80)); },
            G2PModelError::encoderPredictionFailed() },
        { "decoder fails", G2PTestModels::writeEnglishEncoder, G2PTestModels::writeFailingModel,
            G2PModelError::decoderPredictionFailed() },
        { "decoder lacks logits", G2PTestModels::writeEnglishEncoder, G2PTestModels::writeModelWithoutExpectedOutput,
            G2PModelError::decoderPredictionFailed() },
        // Reading row n - 1 of a one-row answer would read past the scores.
        { "decoder answers fewer rows than asked", G2PTestModels::writeEnglishEncoder,
            [](const auto& path) {
                G2PTestModels::writeLastRowOnlyDecoder(path, G2PTestModels::oneHotRows({ 40 }, 80));
            },
            G2PModelError::decoderPredictionFailed() },
    };
    for (const auto& c : cases) {
        ScratchDirectory caseFolder;
        // This environment answers "1" for every name, so CI counts as set.
        G2PModel caseModel([&] { return caseFolder.path(); }, [](const std::string&) { return std::string("1"); });
        testing::writeFile(caseFolder / "g2p_vocab.json", kRowsVocabulary);
        c.encoder(caseFolder / "G2PEncoder.mlmodelc");
        c.decoder(caseFolder / "G2PDecoder.mlmodelc");
        try {
            caseModel.phonemize("a");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const G2PModelError& error) {
            EXPECT_EQ(error, c.expected) << c.what;
        }
    }
}

// The empty .mlmodelc folders get past the not-found checks, and the error raised when the runtime
// loads them comes through as a PlatformError.
TEST_F(G2PModelTest, AnUnloadableModelFolderPassesTheRuntimeErrorOn)
{
    writeVocabulary(kRowsVocabulary);
    std::filesystem::create_directories(folder / "G2PEncoder.mlmodelc");
    std::filesystem::create_directories(folder / "G2PDecoder.mlmodelc");
    EXPECT_THROW(model.phonemize("a"), Platform::PlatformError);
}

// The shared model is a single instance that looks under HOME/.cache/murmuro/Models/kokoro. With
// HOME set to an empty scratch directory, its load fails and names that vocabulary path.
TEST(G2PModelShared, ReadsTheKokoroFolderOfTheSynthesisCache)
{
    ScratchDirectory home;
    testing::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    EXPECT_EQ(&G2PModel::shared(), &G2PModel::shared());
    const auto vocabulary = home / ".cache" / "murmuro" / "Models" / "kokoro" / "g2p_vocab.json";
    try {
        G2PModel::shared().ensureModelsAvailable();
        ADD_FAILURE() << "loaded without files";
    } catch (const G2PModelError& error) {
        EXPECT_EQ(error, G2PModelError::vocabLoadFailed("g2p_vocab.json not found at " + vocabulary.string()));
    }
}

} // namespace Murmuro::G2PModelTests
