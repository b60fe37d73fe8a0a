/*
 * Checks how custom vocabularies are read and written. It covers the JSON form through
 * CustomVocabularyContext::load, the line-based form through loadFromSimpleFormat, and the
 * CustomVocabularyConfig encode/decode round trip. It also covers loadWithCtcTokens, which reads a
 * terms file and gives each term the CTC token ids from a cached model's tokenizer.
 * CustomVocabularyLoaderTest writes every document to one file name in a scratch folder.
 * CtcVocabularyLoadTest puts test models into the default cache inside a sandbox and fails any
 * test that made the hub serve a request.
 */
#include "Murmuro/testing/CtcTestModels.h"
#include "Murmuro/testing/ModelHubTest.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/vocabulary/CustomVocabularyConfig.h"
#include "Murmuro/vocabulary/CustomVocabularyContext.h"
#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

using namespace Murmuro;
using Murmuro::testing::SystemLogRecorder;
using Murmuro::testing::writeFile;

namespace {

using Strings = std::vector<std::string>;

class CustomVocabularyLoaderTest : public ::testing::Test {
protected:
    // The default name is reused, so each call overwrites the previous document, and tests may
    // load several in turn.
    std::filesystem::path file(const std::string& content, const std::string& name = "vocabulary")
    {
        writeFile(folder_ / name, content);
        return folder_ / name;
    }

    // json parses the JSON form; text parses the line form, in which every term weighs 10.
    CustomVocabularyContext json(const std::string& content) { return CustomVocabularyContext::load(file(content)); }
    CustomVocabularyContext text(const std::string& content)
    {
        return CustomVocabularyContext::loadFromSimpleFormat(file(content));
    }

    ScratchDirectory scratch_;
    // Must follow scratch_, since members are initialised in declaration order and this binds to
    // scratch_'s path.
    const std::filesystem::path& folder_ = scratch_.path();
};

// Collects the term texts in load order, so dropped or sanitised terms show up in comparisons.
Strings textsOf(const CustomVocabularyContext& vocabulary)
{
    Strings texts;
    for (const auto& term : vocabulary.terms) {
        texts.push_back(term.text);
    }
    return texts;
}

} // namespace

TEST_F(CustomVocabularyLoaderTest, AnEmptyDocumentGetsTheDefaults)
{
    const auto vocabulary = json(R"({"terms": []})");
    EXPECT_EQ(vocabulary, (CustomVocabularyContext { {}, 0.5f, -12.0f, 0.52f, 0.54f, 3 }));
    // An empty text file must give exactly what an empty JSON terms list gives, thresholds
    // included.
    EXPECT_EQ(text(""), vocabulary);
}

TEST_F(CustomVocabularyLoaderTest, DocumentValuesOverrideTheDefaultsAndNullCountsAsAbsent)
{
    // The null weight and null minCtcScore fall back as if absent, the empty alias is dropped, and
    // the unknown keys "extra" and "unknown" are ignored.
    const auto vocabulary = json(R"({"alpha": 0.25, "terms": [{"text": "Kubernetes", "weight": null,
        "aliases": ["k8s", "", "kube"], "tokenIds": [4, 5], "ctcTokenIds": [7], "extra": true}],
        "minCtcScore": null, "minSimilarity": 0.7, "minCombinedConfidence": 0.6, "minTermLength": 4,
        "unknown": {"x": 1}})");
    EXPECT_EQ(vocabulary.alpha, 0.25f);
    EXPECT_EQ(vocabulary.minCtcScore, -12.0f);
    EXPECT_EQ(vocabulary.minSimilarity, 0.7f);
    EXPECT_EQ(vocabulary.minCombinedConfidence, 0.6f);
    EXPECT_EQ(vocabulary.minTermLength, 4);
    ASSERT_EQ(vocabulary.terms.size(), 1u);
    EXPECT_EQ(vocabulary.terms[0],
        CustomVocabularyTerm::make(
            "Kubernetes", std::nullopt, Strings { "k8s", "kube" }, std::vector<int> { 4, 5 }, std::vector<int> { 7 }));
    // The lowercased text is derived at load, not read from the document.
    EXPECT_EQ(vocabulary.terms[0].textLowercased, "kubernetes");
}

TEST_F(CustomVocabularyLoaderTest, TheTextFormatWeighsEveryTermTen)
{
    // JSON leaves an unstated weight absent, while every term in the text form gets 10.
    EXPECT_FALSE(json(R"({"terms": [{"text": "Ondaria"}]})").terms.at(0).weight);
    EXPECT_EQ(text("Ondaria\n").terms.at(0).weight, 10.0f);
}

// The logged notes show the rules. Control characters are removed and reported. A term left empty
// is skipped with a second message. Several findings share one line, joined by commas. Spaces
// alone, an apostrophe and a hyphen in a word draw no note.
TEST_F(CustomVocabularyLoaderTest, JsonTermsAreSanitisedAndTheirOdditiesLogged)
{
    const struct {
        std::string term;
        Strings loaded;
        Strings logged;
    } cases[] = {
        { "Caf\xC3\xA9", { "Caf\xC3\xA9" },
            { "Term 'Caf\xC3\xA9': contains diacritics - consider adding ASCII alias" } },
        { "Cafe\xCC\x81", { "Cafe\xCC\x81" },
            { "Term 'Cafe\xCC\x81': contains diacritics - consider adding ASCII alias" } },
        { "GPT-4", { "GPT-4" }, { "Term 'GPT-4': contains numbers, contains unusual characters" } },
        { "a\tb", { "ab" }, { "Term 'a\tb': contains control characters" } },
        { "\n", {}, { "Term '\n': contains control characters", "Term '\n' is empty after sanitization, skipping" } },
        { "   ", { "   " }, {} },
        { "rock'n-roll", { "rock'n-roll" }, {} },
        { "U.S.A.", { "U.S.A." }, { "Term 'U.S.A.': contains unusual characters" } },
        // A format character is a control character, but only whitespace
        // goes; the zero-width joiner stays.
        { "a\xE2\x80\x8D"
          "b c",
            { "a\xE2\x80\x8D"
              "b c" },
            { "Term 'a\xE2\x80\x8D"
              "b c': contains control characters, contains unusual characters" } },
    };
    for (const auto& c : cases) {
        // A fresh recorder per case holds only this load's "CustomVocabulary" messages.
        SystemLogRecorder log("CustomVocabulary");
        // The document is built and written as JSON so that tabs and newlines in the term are
        // escaped; pasting them raw into a JSON string would not decode.
        Platform::json::Json document { { "terms", Platform::json::Json::array({ { { "text", c.term } } }) } };
        EXPECT_EQ(textsOf(json(Platform::json::write(document))), c.loaded) << c.term;
        EXPECT_EQ(log.messages(), c.logged) << c.term;
    }
}

// Aliases lose control characters without any log line. A term whose only alias empties out ends
// with no aliases at all rather than an empty list.
TEST_F(CustomVocabularyLoaderTest, AliasesAreSanitisedSilentlyAndEmptyOnesDropped)
{
    SystemLogRecorder log("CustomVocabulary");
    const auto vocabulary = json(R"({"terms": [{"text": "Ondaria", "aliases": ["\n", "On\tdaria"]},
        {"text": "Murmuro", "aliases": ["\r\n"]}]})");
    EXPECT_EQ(vocabulary.terms.at(0).aliases, (Strings { "Ondaria" }));
    EXPECT_FALSE(vocabulary.terms.at(1).aliases);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(CustomVocabularyLoaderTest, DocumentsThatDoNotDecodeFail)
{
    // Failures include a missing or null terms list, a term without text, wrongly typed values, a
    // fractional id or length, a length one past the 64-bit maximum, and a top-level array.
    const char* documents[] = {
        "not json",
        R"({})",
        R"({"terms": null})",
        R"({"terms": [{"weight": 1}]})",
        R"({"terms": [{"text": 5}]})",
        R"({"terms": [{"text": "a", "weight": "heavy"}]})",
        R"({"terms": [{"text": "a", "aliases": "b"}]})",
        R"({"terms": [{"text": "a", "ctcTokenIds": [1.5]}]})",
        R"({"terms": [], "minTermLength": 1.5})",
        R"({"terms": [], "minTermLength": 9223372036854775808})",
        R"({"terms": [], "alpha": "high"})",
        R"([])",
    };
    for (const char* document : documents) {
        EXPECT_THROW(json(document), Platform::json::DecodingError) << document;
    }
    // A float with no fractional part is accepted as a length.
    EXPECT_EQ(json(R"({"terms": [], "minTermLength": 2.0})").minTermLength, 2);
    // A length is a 64-bit integer.
    EXPECT_EQ(json(R"({"terms": [], "minTermLength": 5000000000})").minTermLength, 5000000000);
}

TEST_F(CustomVocabularyLoaderTest, TheTextFormatReadsTermsAliasesAndComments)
{
    // Lines starting with # after indentation are comments, and blank lines are skipped. A line
    // whose term is empty is skipped too. A term ends at its first colon, aliases are split on
    // commas, and empty aliases are dropped. Surrounding spaces are trimmed, a # inside a term is
    // kept, and repeats stay.
    const auto vocabulary = text("# products\n"
                                 "\n"
                                 "   # indented comment\n"
                                 ": orphan alias\n"
                                 "Kubernetes: k8s, , kube\n"
                                 "Kubernetes:\n"
                                 "a:b:c\n"
                                 "  Ondaria  \n"
                                 "C# and F#\n"
                                 "Ondaria\n");
    // Expected terms follow file order; "Kubernetes:" gives a term with no aliases, and "a:b:c"
    // keeps "b:c" as one alias.
    const auto expected = std::vector<CustomVocabularyTerm> {
        CustomVocabularyTerm::make("Kubernetes", 10.0f, Strings { "k8s", "kube" }),
        CustomVocabularyTerm::make("Kubernetes", 10.0f),
        CustomVocabularyTerm::make("a", 10.0f, Strings { "b:c" }),
        CustomVocabularyTerm::make("Ondaria", 10.0f),
        CustomVocabularyTerm::make("C# and F#", 10.0f),
        CustomVocabularyTerm::make("Ondaria", 10.0f),
    };
    EXPECT_EQ(vocabulary.terms, expected);
}

TEST_F(CustomVocabularyLoaderTest, EveryLineBreakSplitsTheTextFormat)
{
    const auto lf = text("alpha\nbeta: b1, b2\ngamma\n");
    // CRLF, a lone CR, vertical tab and form feed each end a line just as LF does.
    EXPECT_EQ(text("alpha\r\nbeta: b1, b2\r\ngamma\r\n"), lf);
    EXPECT_EQ(text("alpha\rbeta: b1, b2\vgamma\f"), lf);
    // The multi-byte separators in this document also split lines, giving the same three terms.
    EXPECT_EQ(text("alpha\xC2\x85"
                   "beta: b1, b2\xE2\x80\xA8gamma\xE2\x80\xA9"),
        lf);
}

// A missing file raises the filesystem error, while bytes that fail to decode as text raise
// PlatformError.
TEST_F(CustomVocabularyLoaderTest, UnreadableFilesFail)
{
    EXPECT_THROW(CustomVocabularyContext::load(folder_ / "missing.json"), std::filesystem::filesystem_error);
    EXPECT_THROW(
        CustomVocabularyContext::loadFromSimpleFormat(folder_ / "missing.txt"), std::filesystem::filesystem_error);
    EXPECT_THROW(text("caf\xE9\n"), Platform::PlatformError);
}

TEST_F(CustomVocabularyLoaderTest, WritingADocumentLeavesAbsentValuesOut)
{
    CustomVocabularyConfig config;
    config.terms
        = { CustomVocabularyTerm::make("Ondaria"), CustomVocabularyTerm::make("kube", 2.5f, Strings { "k8s" }) };
    config.minTermLength = 2;
    // Only set values appear: thresholds left unset and terms without weight or aliases leave
    // their keys out, and keys come out in sorted order.
    EXPECT_EQ(Platform::json::write(config.encode()),
        R"({"minTermLength":2,"terms":[{"text":"Ondaria"},{"aliases":["k8s"],"text":"kube","weight":2.5}]})");
    // Decoding the encoded document must give back an equal config.
    EXPECT_EQ(CustomVocabularyConfig::decode(config.encode()), config);
}

namespace {

// The models lie complete in the cache folder, and the hub is a loopback one
// that must not be asked for anything.
class CtcVocabularyLoadTest : public Murmuro::testing::ModelHubTest {
protected:
    CtcVocabularyLoadTest()
        : ModelHubTest("ctc-vocabulary")
    {
        // Points XDG_DATA_HOME at a data folder inside the sandbox for this test.
        environment_.set("XDG_DATA_HOME", (sandbox_ / "data").string());
    }
    // Runs after every test, so any load that reaches the hub fails it.
    ~CtcVocabularyLoadTest() override { EXPECT_TRUE(hub_.requestedPaths().empty()); }

    // Always the same path, so each call replaces the previous terms file.
    std::filesystem::path termsFile(const std::string& content)
    {
        writeFile(sandbox_ / "terms.txt", content);
        return sandbox_ / "terms.txt";
    }
};

} // namespace

TEST_F(CtcVocabularyLoadTest, CtcTokensComeFromTheCachedModelsTokenizer)
{
    // The test models are written into the default cache for this variant before loading, so the
    // load finds them complete.
    Murmuro::testing::CtcTestModels::write(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m));

    const auto loaded = CustomVocabularyContext::loadWithCtcTokens(
        termsFile("cat: kitty\n<unk>\n").string(), CtcModelVariant::ctc110m);
    ASSERT_EQ(loaded.vocab.terms.size(), 2u);
    // The line-form term gets weight 10, its alias, no tokenIds and the CTC ids that the cached
    // tokenizer gives for "cat".
    EXPECT_EQ(loaded.vocab.terms[0],
        CustomVocabularyTerm::make(
            "cat", 10.0f, Strings { "kitty" }, std::nullopt, Murmuro::testing::CtcTestModels::idsOf("cat")));
    // The text "<unk>" is matched as an added token and encodes to id 0.
    EXPECT_EQ(loaded.vocab.terms[1].ctcTokenIds, (std::vector<int> { 0 }));
    EXPECT_EQ(loaded.models.vocabulary, Murmuro::testing::CtcTestModels::vocabulary());
    EXPECT_NE(loaded.models.encoder, nullptr);
}

TEST_F(CtcVocabularyLoadTest, ATermThatEncodesToNothingIsDropped)
{
    const auto cache = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b);
    Murmuro::testing::CtcTestModels::write(cache);
    // A tokenizer without a pre-tokenizer or unknown piece has nothing to
    // give for text none of its pieces covers.
    writeFile(cache / "tokenizer.json",
        R"({"normalizer": null, "pre_tokenizer": null, "model": {"type": "Unigram", "vocab": [["a", -1.0]]}})");

    const auto loaded
        = CustomVocabularyContext::loadWithCtcTokens(termsFile("xyz\n").string(), CtcModelVariant::ctc06b);
    EXPECT_EQ(loaded.vocab, (CustomVocabularyContext { {}, 0.5f, -12.0f, 0.52f, 0.54f, 3 }));
    // Dropping every term still returns the loaded models of the requested variant.
    EXPECT_NE(loaded.models.melSpectrogram, nullptr);
    EXPECT_EQ(loaded.models.variant, CtcModelVariant::ctc06b);
}

TEST_F(CtcVocabularyLoadTest, AMissingTokenizerFailsTheLoad)
{
    const auto cache = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    Murmuro::testing::CtcTestModels::write(cache);
    // Without tokenizer_config.json the tokenizer's own error reaches the caller unchanged.
    std::filesystem::remove(cache / "tokenizer_config.json");
    EXPECT_THROW(CustomVocabularyContext::loadWithCtcTokens(termsFile("cat\n").string(), CtcModelVariant::ctc110m),
        CtcTokenizer::Error);
}
