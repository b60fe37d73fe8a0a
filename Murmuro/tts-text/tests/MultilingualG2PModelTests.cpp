/*
 * Tests MultilingualG2PModel, which finds an encoder and a decoder model folder through a
 * directory callback, sends the language prefix and the word as byte ids, and turns the decoded
 * ids back into character tokens. The fixture builds the model with a folder lambda and an
 * environment lookup backed by a map. Tests can then write fake models with G2PTestModels and set
 * CI without changing the process environment. The cases cover the id encoding, the decoding of
 * bytes to characters, the 128-id cap, load errors that repeat until the files appear, the CI
 * handling of load and prediction failures, and the folder the shared instance reads.
 */
#include "Murmuro/tts-text/MultilingualG2PModel.h"

#include "Murmuro/testing/G2PTestModels.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/tts-text/MultilingualG2PError.h"
#include "Platform/PlatformError.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <map>

namespace Murmuro::MultilingualG2PModelTests {

using testing::G2PTestModels;
using Tokens = std::vector<std::string>;
using Language = MultilingualG2PLanguage;

// Covers ids 0 to 2, the 256 byte ids at byte + 3 (3 to 258), and ids 259 to 300, which carry no
// byte according to the decoding cases.
constexpr int kByteVocabularySize = 301;

// The ids that spell `text` byte by byte, then the end id.
std::vector<int> multilingualIdsOf(const std::string& text)
{
    // Each byte is shifted up by three and id 1 ends the sequence, so "o" becomes {114, 1}.
    std::vector<int> ids;
    for (const char byte : text)
        ids.push_back(static_cast<unsigned char>(byte) + 3);
    ids.push_back(1);
    return ids;
}

class MultilingualG2PModelTest : public ::testing::Test {
protected:
    // The lambdas read folder and environment only when the model calls them, so each test
    // controls the model's directory and variables through these fixture fields.
    MultilingualG2PModel model { [this] { return folder.path(); },
        [this](const std::string& name) -> std::optional<std::string> {
            // A name missing from the map answers nullopt, so CI counts as unset unless a test
            // adds it.
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        } };

    void writeEncoder() { G2PTestModels::writeMultilingualEncoder(folder / "MultilingualG2PEncoder.mlmodelc"); }

    void writeDecoderAnswering(const std::vector<int>& ids)
    {
        // Writes a decoder that answers the given ids as score rows kByteVocabularySize wide.
        G2PTestModels::writeScoreRowsDecoder(
            folder / "MultilingualG2PDecoder.mlmodelc", G2PTestModels::oneHotRows(ids, kByteVocabularySize));
    }

    // Runs one fixed phonemize call and returns the MultilingualG2PError it throws. If nothing is
    // thrown, it records a failure and returns an unrelated error so the caller's comparison fails
    // too.
    MultilingualG2PError phonemizeError()
    {
        try {
            model.phonemize("hola", Language::spanish);
        } catch (const MultilingualG2PError& error) {
            return error;
        }
        ADD_FAILURE() << "no MultilingualG2PError";
        return MultilingualG2PError::encoderPredictionFailed();
    }

    ScratchDirectory folder;
    std::map<std::string, std::string> environment;
    testing::SystemLogRecorder log { "MultilingualG2PModel" };
};

TEST_F(MultilingualG2PModelTest, SendsThePrefixedWordAsBytesPlusThree)
{
    writeEncoder();
    // With a skip of 0 the copy decoder echoes every id, so the whole "<spa>: hola" prompt comes
    // back as characters.
    G2PTestModels::writeMultilingualCopyDecoder(folder / "MultilingualG2PDecoder.mlmodelc", 0);
    // The copy decoder answers the input ids back; white space is dropped.
    EXPECT_EQ(
        model.phonemize("hola", Language::spanish), (Tokens { "<", "s", "p", "a", ">", ":", "h", "o", "l", "a" }));
    // The first successful load writes exactly one log line, naming the folder.
    EXPECT_EQ(log.messages(),
        std::vector<std::string> { "Loaded multilingual G2P CoreML models from " + folder.path().string() });
}

TEST_F(MultilingualG2PModelTest, WordsInAnyScriptTravelAsTheirUtf8Bytes)
{
    writeEncoder();
    // Seven is the byte length of "<spa>: ", "<cmn>: " and "<fra>: ", so for these languages only
    // the word comes back.
    G2PTestModels::writeMultilingualCopyDecoder(folder / "MultilingualG2PDecoder.mlmodelc", 7);
    EXPECT_EQ(model.phonemize("hola", Language::spanish), (Tokens { "h", "o", "l", "a" }));
    // Each of these characters is three UTF-8 bytes. It travels as three ids and is regrouped into
    // one token on the way back.
    EXPECT_EQ(model.phonemize("\u4f60\u597d", Language::mandarinChinese), (Tokens { "\u4f60", "\u597d" }));
    EXPECT_EQ(model.phonemize("caf\u00e9", Language::french), (Tokens { "c", "a", "f", "\u00e9" }));
    // "<eng-us>: " is ten bytes, three more than the decoder skips.
    EXPECT_EQ(model.phonemize("hi", Language::americanEnglish), (Tokens { ">", ":", "h", "i" }));
}

TEST_F(MultilingualG2PModelTest, DecodedBytesBecomeCharacters)
{
    // Ids for 127 "a"s, then "b", "c" and the end id make 130 ids. Only the first 128 are read, so
    // "c" and the end id are never reached.
    std::vector<int> capped(127, 'a' + 3);
    capped.insert(capped.end(), { 'b' + 3, 'c' + 3, 1 });
    // Ids 0 and 2 and ids above 258 are skipped. An end id first, only skipped ids, or bytes that
    // do not form valid UTF-8 give nullopt. White space, including the two-byte no-break space, is
    // dropped and can leave an empty list, which is not nullopt.
    const struct {
        const char* what;
        std::vector<int> ids;
        std::optional<Tokens> expected;
    } cases[] = {
        { "end first gives nothing", { 1 }, std::nullopt },
        { "stress mark and letters", multilingualIdsOf("\u02C8ola"), Tokens { "\u02C8", "o", "l", "a" } },
        { "tie bar stays with its base", multilingualIdsOf("t\u0361\u0283"), Tokens { "t\u0361", "\u0283" } },
        { "ids 0, 2 and above 258 carry no byte", { 0, 2, 259, 300, 'a' + 3, 1 }, Tokens { "a" } },
        { "only no-byte ids give nothing", { 0, 2, 259, 1 }, std::nullopt },
        { "invalid UTF-8 gives nothing", { 0xFF + 3, 'a' + 3, 1 }, std::nullopt },
        { "a truncated sequence gives nothing", { 0xC3 + 3, 1 }, std::nullopt },
        { "spaces only give an empty list", { ' ' + 3, '\t' + 3, 0xC2 + 3, 0xA0 + 3, 1 }, Tokens {} },
        { "spaces between characters are dropped", multilingualIdsOf("o la"), Tokens { "o", "l", "a" } },
        { "stops after 128 ids", capped,
            [] {
                // 127 "a" tokens plus "b" match the 128 ids read before the cap.
                Tokens tokens(127, "a");
                tokens.push_back("b");
                return tokens;
            }() },
    };
    for (const auto& c : cases) {
        ScratchDirectory caseFolder;
        // Each case has its own folder and model, so models loaded for one case cannot answer for
        // the next. The environment has no CI, so a failure throws.
        MultilingualG2PModel caseModel(
            [&] { return caseFolder.path(); }, [](const std::string&) { return std::nullopt; });
        G2PTestModels::writeMultilingualEncoder(caseFolder / "MultilingualG2PEncoder.mlmodelc");
        G2PTestModels::writeScoreRowsDecoder(
            caseFolder / "MultilingualG2PDecoder.mlmodelc", G2PTestModels::oneHotRows(c.ids, kByteVocabularySize));
        EXPECT_EQ(caseModel.phonemize("x", Language::italian), c.expected) << c.what;
    }
}

TEST_F(MultilingualG2PModelTest, MissingModelsNameTheFirstMissingFileEveryTime)
{
    const auto encoderPath = folder / "MultilingualG2PEncoder.mlmodelc";
    const auto decoderPath = folder / "MultilingualG2PDecoder.mlmodelc";
    // The encoder is checked first, so when both folders are missing the error names the encoder.
    EXPECT_EQ(phonemizeError(),
        MultilingualG2PError::modelLoadFailed("MultilingualG2PEncoder.mlmodelc not found at " + encoderPath.string()));
    writeEncoder();
    const MultilingualG2PError decoderMissing
        = MultilingualG2PError::modelLoadFailed("MultilingualG2PDecoder.mlmodelc not found at " + decoderPath.string());
    // Asking again gives the same error, so the failure is reported each time instead of changing.
    EXPECT_EQ(phonemizeError(), decoderMissing);
    EXPECT_EQ(phonemizeError(), decoderMissing);
    // what() puts a fixed load-failure sentence in front of the detail text.
    EXPECT_STREQ(decoderMissing.what(),
        ("Failed to load multilingual G2P CoreML model: MultilingualG2PDecoder.mlmodelc not found at "
            + decoderPath.string())
            .c_str());
    try {
        model.ensureModelsAvailable();
        ADD_FAILURE() << "loaded without a decoder";
    } catch (const MultilingualG2PError& error) {
        EXPECT_EQ(error, decoderMissing);
    }
    // No load has succeeded yet, so nothing has been logged.
    EXPECT_TRUE(log.messages().empty());

    writeDecoderAnswering(multilingualIdsOf("o"));
    // The same model object loads once the decoder exists, so the earlier failures are not kept.
    model.ensureModelsAvailable();
    EXPECT_EQ(model.phonemize("hola", Language::spanish), Tokens { "o" });
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(MultilingualG2PModelTest, InCiLoadFailuresGiveNoResultWithAWarning)
{
    environment["CI"] = "1";
    // With CI set, a load failure returns nullopt and logs an error that names the word instead of
    // throwing.
    EXPECT_EQ(model.phonemize("hola", Language::spanish), std::nullopt);
    EXPECT_EQ(log.lines(),
        (std::vector<testing::SystemLogRecorder::Line> {
            { AppLogger::SystemLogType::error, "Multilingual G2P unavailable in CI, returning nil for word: hola" } }));
    // ensureModelsAvailable still throws in CI; only phonemize softens load failures.
    EXPECT_THROW(model.ensureModelsAvailable(), MultilingualG2PError);
}

TEST_F(MultilingualG2PModelTest, PredictionFailuresThrowTheirOwnCasesAlsoInCi)
{
    environment["CI"] = "1";
    using Writer = std::function<void(const std::filesystem::path&)>;
    // A decoder that answers only the end id, used in the cases where the encoder is the part
    // under test.
    const Writer answering = [](const auto& path) {
        G2PTestModels::writeScoreRowsDecoder(path, G2PTestModels::oneHotRows({ 1 }, kByteVocabularySize));
    };
    // Each case pairs an encoder writer with a decoder writer. Failing models and models without
    // the expected output name map to the encoder or decoder prediction error, and so does a
    // decoder that returns fewer rows than asked.
    const struct {
        const char* what;
        Writer encoder;
        Writer decoder;
        MultilingualG2PError expected;
    } cases[] = {
        { "encoder fails", G2PTestModels::writeFailingModel, answering,
            MultilingualG2PError::encoderPredictionFailed() },
        { "encoder lacks last_hidden_state", G2PTestModels::writeModelWithoutExpectedOutput, answering,
            MultilingualG2PError::encoderPredictionFailed() },
        { "decoder fails", G2PTestModels::writeMultilingualEncoder, G2PTestModels::writeFailingModel,
            MultilingualG2PError::decoderPredictionFailed() },
        { "decoder lacks logits", G2PTestModels::writeMultilingualEncoder,
            G2PTestModels::writeModelWithoutExpectedOutput, MultilingualG2PError::decoderPredictionFailed() },
        { "decoder answers fewer rows than asked", G2PTestModels::writeMultilingualEncoder,
            [](const auto& path) {
                // Only the last row is returned, so the model gets fewer rows than it asked for
                // and reports a decoder prediction failure.
                G2PTestModels::writeLastRowOnlyDecoder(
                    path, G2PTestModels::oneHotRows({ 'a' + 3 }, kByteVocabularySize));
            },
            MultilingualG2PError::decoderPredictionFailed() },
    };
    for (const auto& c : cases) {
        ScratchDirectory caseFolder;
        MultilingualG2PModel caseModel(
            [&] { return caseFolder.path(); }, [](const std::string&) { return std::string("1"); });
        c.encoder(caseFolder / "MultilingualG2PEncoder.mlmodelc");
        c.decoder(caseFolder / "MultilingualG2PDecoder.mlmodelc");
        try {
            caseModel.phonemize("hola", Language::spanish);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MultilingualG2PError& error) {
            EXPECT_EQ(error, c.expected) << c.what;
        }
    }
}

TEST_F(MultilingualG2PModelTest, AnUnloadableModelFolderPassesTheRuntimeErrorOn)
{
    // Empty folders pass the not-found check, so the runtime's own load error comes through as
    // PlatformError.
    std::filesystem::create_directories(folder / "MultilingualG2PEncoder.mlmodelc");
    std::filesystem::create_directories(folder / "MultilingualG2PDecoder.mlmodelc");
    EXPECT_THROW(model.ensureModelsAvailable(), Platform::PlatformError);
}

TEST(MultilingualG2PModelShared, ReadsTheCharsiuFolderOfTheSynthesisCache)
{
    ScratchDirectory home;
    testing::ScopedEnvironment environment;
    // HOME points at a scratch folder, so the path the shared model reads can be predicted.
    environment.set("HOME", home.path().string());
    // shared returns the same instance on every call.
    EXPECT_EQ(&MultilingualG2PModel::shared(), &MultilingualG2PModel::shared());
    // The shared model reads the charsiu-g2p-byt5 folder under Models in the synthesis cache below
    // HOME.
    const auto encoder
        = home / ".cache" / "murmuro" / "Models" / "charsiu-g2p-byt5" / "MultilingualG2PEncoder.mlmodelc";
    try {
        MultilingualG2PModel::shared().ensureModelsAvailable();
        ADD_FAILURE() << "loaded without files";
    } catch (const MultilingualG2PError& error) {
        EXPECT_EQ(error,
            MultilingualG2PError::modelLoadFailed("MultilingualG2PEncoder.mlmodelc not found at " + encoder.string()));
    }
}

} // namespace Murmuro::MultilingualG2PModelTests
