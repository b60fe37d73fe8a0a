/*
 * Checks that CtcTokenizer::load accepts only tokenizer.json descriptions whose parts it can
 * mirror, and that encode then gives the expected ids. Most tests build a description from the
 * metaspace and unigram helpers and pass it to the fixture's tokenizerOf, which writes it to disk
 * and loads it. Expected ids are either worked out by hand from the vocabulary order or read from
 * files that an external SentencePiece fixture program writes for the same pieces. The tests cover
 * missing files, refused components, Unigram parity with SentencePiece, byte fallback, normalizer
 * order and BPE merge order.
 */
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/vocabulary/CtcTokenizer.h"
#include "Platform/json/Json.h"
#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/ScratchDirectory.h"

#include "Platform/text/SplitText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Murmuro;
using Murmuro::testing::writeFile;

namespace {

namespace json = Platform::json;
using Ids = std::vector<int>;

// Replacement string used by the Metaspace pre-tokenizer and by the normalizer test's Prepend and
// Replace steps; vocabularies prefix it to the pieces that may start a word.
const char* const kMeta = "\xE2\x96\x81";

// Each test gets its own scratch directory, so files written by one test are never seen by
// another.
class CtcTokenizerTest : public ::testing::Test {
protected:
    // Writes the description as tokenizer.json next to an empty-object tokenizer_config.json,
    // since load refuses a folder without the config file. Each call overwrites the same two
    // files, so a later call in one test replaces the earlier tokenizer on disk.
    std::shared_ptr<const CtcTokenizer> tokenizerOf(const json::Json& description)
    {
        writeFile(folder_ / "tokenizer.json", json::write(description));
        writeFile(folder_ / "tokenizer_config.json", "{}");
        return CtcTokenizer::load(folder_);
    }

    ScratchDirectory scratch_;
    // Binds to the path owned by scratch_, which must be declared first: members are initialised
    // in declaration order, so swapping the two would bind to an unconstructed object.
    const std::filesystem::path& folder_ = scratch_.path();
};

json::Json metaspace()
{
    // Always prepends the replacement and splits on it, so each space-separated word reaches the
    // model as its own replacement-prefixed run.
    return { { "type", "Metaspace" }, { "replacement", kMeta }, { "prepend_scheme", "always" }, { "split", true } };
}

// A piece's id is its index in pieces, and unk_id is fixed at 0, so the caller's first piece
// serves as the unknown piece.
json::Json unigram(const std::vector<std::pair<std::string, double>>& pieces, bool byteFallback = false)
{
    json::Json vocab = json::Json::array();
    for (const auto& [piece, score] : pieces) {
        vocab.push_back(json::Json::array({ piece, score }));
    }
    return { { "type", "Unigram" }, { "unk_id", 0 }, { "vocab", vocab }, { "byte_fallback", byteFallback } };
}

// Forty words that both form the training corpus and are encoded afterwards, so most of them have
// whole-word pieces in the trained vocabulary.
const std::vector<std::string> kWords { "kubernetes", "ondaria", "murmuro", "parakeet", "transcript", "vocabulary",
    "boosting", "keyword", "spotter", "frames", "tokenizer", "pipeline", "coaching", "review", "speech", "engine",
    "model", "window", "overlap", "stitch", "decoder", "encoder", "joint", "blank", "score", "threshold", "term",
    "alias", "sanitise", "diacritics", "numbers", "control", "characters", "unigram", "merge", "ranks", "piece", "byte",
    "fallback", "normalizer" };

} // namespace

// The folder is checked for tokenizer.json first and for tokenizer_config.json second, and each
// message names the folder.
TEST_F(CtcTokenizerTest, MissingFilesAreNamedWithTheFolder)
{
    try {
        CtcTokenizer::load(folder_);
        FAIL() << "loaded without tokenizer.json";
    } catch (const CtcTokenizer::Error& error) {
        EXPECT_EQ(error.kind(), CtcTokenizerErrorKind::tokenizerNotFound);
        EXPECT_EQ(error.errorDescription(), "tokenizer.json not found at " + folder_.string());
    }
    // An empty object is enough to get past the first check, so the config file is required before
    // tokenizer.json's content decides anything.
    writeFile(folder_ / "tokenizer.json", "{}");
    try {
        CtcTokenizer::load(folder_);
        FAIL() << "loaded without tokenizer_config.json";
    } catch (const CtcTokenizer::Error& error) {
        EXPECT_EQ(error.kind(), CtcTokenizerErrorKind::missingFile);
        EXPECT_EQ(error.errorDescription(), "Missing required file 'tokenizer_config.json' in " + folder_.string());
    }
    EXPECT_EQ(CtcTokenizer::Error::applicationSupportNotFound().errorDescription(),
        "Application Support directory not found");
}

// Each description holds one thing encode cannot reproduce: a non-object document, a WordPiece
// model, a Bert or NFD normalizer, a regex Replace, a ByteLevel pre-tokenizer, a BPE continuing
// prefix, or a Unigram vocab that is not a list of pairs.
TEST_F(CtcTokenizerTest, ComponentsWeCannotReproduceAreRefused)
{
    const json::Json model = unigram({ { "<unk>", 0 }, { "a", -1 } });
    const json::Json descriptions[] = {
        json::Json::array(),
        { { "model", { { "type", "WordPiece" }, { "vocab", json::Json::object() } } } },
        { { "model", model }, { "normalizer", { { "type", "BertNormalizer" } } } },
        { { "model", model },
            { "normalizer", { { "type", "Sequence" }, { "normalizers", { { { "type", "NFD" } } } } } } },
        { { "model", model },
            { "normalizer", { { "type", "Replace" }, { "pattern", { { "Regex", " +" } } }, { "content", " " } } } },
        { { "model", model }, { "pre_tokenizer", { { "type", "ByteLevel" } } } },
        { { "model",
            { { "type", "BPE" }, { "vocab", json::Json::object() }, { "merges", json::Json::array() },
                { "continuing_subword_prefix", "##" } } } },
        { { "model", { { "type", "Unigram" }, { "vocab", { { "a", -1 } } } } } },
    };
    for (const auto& description : descriptions) {
        try {
            tokenizerOf(description);
            ADD_FAILURE() << description.dump();
        } catch (const CtcTokenizer::Error& error) {
            EXPECT_EQ(error.kind(), CtcTokenizerErrorKind::initializationFailed) << description.dump();
            // rfind with start 0 returns 0 only when the message begins with the prefix, which
            // makes this a starts-with check.
            EXPECT_EQ(std::string(error.what()).rfind("Failed to initialize tokenizer.json tokenizer: ", 0), 0u)
                << error.what();
        }
    }
    // Truncated JSON must also throw CtcTokenizer::Error, though its kind is not checked here.
    writeFile(folder_ / "tokenizer.json", "{\"model\":");
    EXPECT_THROW(CtcTokenizer::load(folder_), CtcTokenizer::Error);
}

// The Unigram reader must give exactly the ids SentencePiece gives, or the
// spotter looks at the wrong columns.
TEST_F(CtcTokenizerTest, UnigramIdsEqualSentencePieces)
{
    std::string corpus;
    // Each round uses word (index * 7 + round) mod 40; since 7 and 40 share no factor, every round
    // is a full reordering of the words. For example, round 0 puts kWords[7] second. A newline
    // follows every sixth word.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t index = 0; index < kWords.size(); ++index) {
            corpus += kWords[(index * 7 + static_cast<std::size_t>(round)) % kWords.size()]
                + (index % 6 == 5 ? "\n" : " ");
        }
    }
    // Besides the training words, the texts include phrases, inflected forms and words absent from
    // the corpus, and a lone letter, so pieces smaller than whole words are exercised.
    std::vector<std::string> texts = kWords;
    texts.insert(texts.end(),
        { "kubernetes engine", "ondaria murmuro", "parakeets", "rebooting", "overlapping", "spot", "e",
            "stitched frames", "unseen" });
    writeFile(folder_ / "corpus.txt", corpus);
    writeFile(folder_ / "texts.txt", Platform::text::joined(texts, "\n") + "\n");
    const std::string prefix = (folder_ / "spm").string();
    // Each path is wrapped in single quotes so the shell passes it as one argument; the program
    // must write prefix.pieces and prefix.ids for the loop below.
    const std::string command = buildFolderPath(SENTENCEPIECE_FIXTURE_PATH).string() + " '"
        + (folder_ / "corpus.txt").string() + "' '" + prefix + "' 150 '" + (folder_ / "texts.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::vector<std::pair<std::string, double>> pieces;
    json::Json added = json::Json::array();
    std::ifstream pieceLines(prefix + ".pieces");
    // Each .pieces line is piece, tab, score, tab, flag; a flag of "1" makes the piece a special
    // added token.
    for (std::string line; std::getline(pieceLines, line);) {
        const auto firstTab = line.find('\t');
        const auto secondTab = line.find('\t', firstTab + 1);
        const std::string piece = line.substr(0, firstTab);
        if (line.substr(secondTab + 1) == "1") {
            // pieces.size() is taken before the emplace_back below, so the added token's id equals
            // this piece's own index.
            added.push_back({ { "id", pieces.size() }, { "content", piece }, { "special", true } });
        }
        pieces.emplace_back(piece, std::stod(line.substr(firstTab + 1, secondTab - firstTab - 1)));
    }
    // Forty or fewer pieces means the fixture wrote little or nothing, and the comparisons below
    // would prove little.
    ASSERT_GT(pieces.size(), 40u);
    // With the normalizer null and a template that has no single field, the ids depend only on
    // Metaspace splitting and the Unigram pieces, matching what SentencePiece sees.
    const auto tokenizer
        = tokenizerOf({ { "added_tokens", added }, { "normalizer", nullptr }, { "pre_tokenizer", metaspace() },
            { "post_processor", { { "type", "TemplateProcessing" } } }, { "model", unigram(pieces) } });

    // The .ids file has one line per text, in texts order, with the ids separated by whitespace.
    std::ifstream idLines(prefix + ".ids");
    for (const std::string& text : texts) {
        std::string line;
        ASSERT_TRUE(std::getline(idLines, line)) << text;
        std::istringstream numbers(line);
        const Ids expected { std::istream_iterator<int>(numbers), std::istream_iterator<int>() };
        EXPECT_EQ(tokenizer->encode(text), expected) << text;
    }
}

TEST_F(CtcTokenizerTest, AOneWordTermGivesOnlyItsOwnPieces)
{
    const auto tokenizer = tokenizerOf({ { "added_tokens",
                                             { { { "id", 0 }, { "content", "<unk>" }, { "special", true } },
                                                 { { "id", 1 }, { "content", "<s>" }, { "special", true } } } },
        { "pre_tokenizer", metaspace() },
        { "post_processor", { { "type", "TemplateProcessing" }, { "single", "<s> $A" } } },
        { "model",
            unigram({ { "<unk>", 0 }, { "<s>", 0 }, { kMeta, -2 }, { std::string(kMeta) + "on", -1 }, { "on", -2 },
                { "d", -3 }, { "a", -3 }, { "ria", -1 } }) } });
    // Metaspace prepends the replacement, and the best split is replacement+"on" (3), d (5), a
    // (6), ria (7), scoring -8. The "<s> $A" template does not add id 1 in front.
    EXPECT_EQ(tokenizer->encode("ondaria"), (Ids { 3, 5, 6, 7 }));
    // Empty text yields no ids at all: no lone replacement piece and no template token.
    EXPECT_EQ(tokenizer->encode(""), Ids {});
    // An unknown run becomes one unknown id; an added token is matched as is.
    EXPECT_EQ(tokenizer->encode("on xyz<s>"), (Ids { 3, 2, 0, 1 }));
}

// Ids 0 to 2 are <unk>, the replacement and "a", so the byte piece for value b gets id 3 + b.
TEST_F(CtcTokenizerTest, ByteFallbackSpellsUnknownCharactersInBytes)
{
    std::vector<std::pair<std::string, double>> pieces { { "<unk>", 0 }, { kMeta, -1 }, { "a", -1 } };
    for (int byte = 0; byte < 256; ++byte) {
        char name[8];
        // Names take the form <0xHH> with two uppercase hex digits; eight bytes hold the six
        // characters and the terminator.
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        pieces.emplace_back(name, 0);
    }
    const auto tokenizer = tokenizerOf({ { "pre_tokenizer", metaspace() }, { "model", unigram(pieces, true) } });
    // The two bytes of the character after "a" have no piece, so each falls back to its byte id,
    // for example 0xC3 becomes 3 + 0xC3.
    EXPECT_EQ(tokenizer->encode("a\xC3\xA9"), (Ids { 1, 2, 3 + 0xC3, 3 + 0xA9 }));
}

TEST_F(CtcTokenizerTest, NormalizersRunInOrderBeforeTheModel)
{
    // Strip runs first. Otherwise the leading spaces would become replacement marks that no piece
    // here covers. With no pre-tokenizer, the model sees the whole normalised string as one run.
    const auto tokenizer = tokenizerOf({
        { "normalizer",
            { { "type", "Sequence" },
                { "normalizers",
                    { { { "type", "Strip" }, { "strip_left", true }, { "strip_right", true } },
                        { { "type", "Precompiled" }, { "precompiled_charsmap", "" } }, { { "type", "Lowercase" } },
                        { { "type", "Prepend" }, { "prepend", kMeta } },
                        { { "type", "Replace" }, { "pattern", { { "String", " " } } }, { "content", kMeta } } } } } },
        { "pre_tokenizer", nullptr },
        { "model", unigram({ { "<unk>", 0 }, { std::string(kMeta) + "fi", -1 }, { std::string(kMeta) + "a", -1 } }) },
    });
    // NFKC folds the ligature, Lowercase the capital, Prepend and Replace
    // mark the word starts.
    EXPECT_EQ(tokenizer->encode("  \xEF\xAC\x81 A "), (Ids { 1, 2 }));
}

TEST_F(CtcTokenizerTest, BpeMergesByRank)
{
    // Merge ranks are 0 "l o", 1 lo+w (the list form), 2 replacement+"low", 3 "e r". Both word
    // forms reduce "low" to replacement+"low" (7), and "lower" adds "er" (10).
    const auto tokenizer = tokenizerOf({ { "pre_tokenizer", metaspace() },
        { "model",
            { { "type", "BPE" }, { "unk_token", "<unk>" }, { "fuse_unk", true },
                { "vocab",
                    { { "<unk>", 0 }, { kMeta, 1 }, { "l", 2 }, { "o", 3 }, { "w", 4 }, { "lo", 5 }, { "low", 6 },
                        { std::string(kMeta) + "low", 7 }, { "e", 8 }, { "r", 9 }, { "er", 10 } } },
                { "merges", { "l o", json::Json::array({ "lo", "w" }), std::string(kMeta) + " low", "e r" } } } } });
    EXPECT_EQ(tokenizer->encode("low lower"), (Ids { 7, 7, 10 }));
    // In replacement, o, w, l no ranked pair is adjacent, so every character stays a single piece.
    EXPECT_EQ(tokenizer->encode("owl"), (Ids { 1, 3, 4, 2 }));
    // x, y and z have no piece, and fuse_unk joins the run into one unknown id 0.
    EXPECT_EQ(tokenizer->encode("lxyz"), (Ids { 1, 2, 0 }));
}

// Merges run lowest rank first, the leftmost of equal ranks, and a merge
// makes pairs of its result with its neighbours that later ranks merge.
TEST_F(CtcTokenizerTest, BpeMergesTheLeftmostOfEqualRanksAndMergesWhatMergesMade)
{
    // No pre-tokenizer is given, so the text is merged as it stands, with no replacement prefix.
    const auto tokenizer = tokenizerOf({ { "model",
        { { "type", "BPE" }, { "unk_token", "<unk>" },
            { "vocab",
                { { "<unk>", 0 }, { "a", 1 }, { "aa", 2 }, { "aaaa", 3 }, { "b", 4 }, { "ab", 5 }, { "aab", 6 },
                    { "ba", 7 } } },
            // "b a" has a rank but no piece: it never merges.
            { "merges", { "a a", "aa aa", "a b", "aa b", "b a" } } } } });
    // "aaaa" first becomes aa, a, a. The remaining "a a" still outranks "aa aa" and merges next,
    // and only then do the two aa join into id 3.
    const struct {
        const char* text;
        Ids ids;
    } cases[] = {
        { "aaa", { 2, 1 } },
        { "aaaa", { 3 } },
        { "aaaaa", { 3, 1 } },
        // "a a" outranks "a b", and its "aa" meets b in "aa b"; in "aaab" the
        // leftmost "a a" merges, and the third a meets b first.
        { "aab", { 6 } },
        { "aaab", { 2, 5 } },
        { "ab", { 5 } },
        { "bab", { 4, 5 } },
        { "", {} },
    };
    // The text is attached to each check, so a failing case names its input.
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizer->encode(c.text), c.ids) << c.text;
    }
}
