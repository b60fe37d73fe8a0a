/*
 * Checks LexiconCache loading us_lexicon_cache.json into a lowercase map and a case-sensitive map,
 * both filtered against a set of allowed phoneme tokens, and checks the metrics, reload rules and
 * snapshots that follow from loading. Every unusable file ends in the same processingFailed
 * message; whether a warning is logged as well depends on the case. Further tests cover
 * sanitizeInput and removeDelimiterCharacters, which prepare raw text before lookup. The fixture
 * writes the lexicon file and records "KokoroSynthesizer" log lines.
 */
#include "Murmuro/kokoro/KokoroSynthesizerLexicon.h"
#include "Murmuro/kokoro/LexiconCache.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::PhonemeLexicon;
using Murmuro::PhonemeSet;
using Murmuro::KokoroSynthesizer::LexiconCache;

// The single message expected from every unusable or missing lexicon file.
const std::string kMissingLexiconText = "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)";

class LexiconCacheTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    void writeLexicon(const std::string& content) const
    {
        Murmuro::testing::writeFile(kokoroFolder() / "us_lexicon_cache.json", content);
    }

    // Returns the error message after checking that its kind is processingFailed, or "loaded" if
    // ensureLoaded did not throw.
    std::string ensureLoadedFailure(LexiconCache& cache, const PhonemeSet& allowed) const
    {
        try {
            cache.ensureLoaded(kokoroFolder(), allowed);
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(error.kind(), Murmuro::TTSErrorKind::processingFailed);
            return error.what();
        }
        return "loaded";
    }

    Murmuro::testing::SystemLogRecorder log_ { "KokoroSynthesizer" };
};

TEST_F(LexiconCacheTests, TokensTheVocabularyLacksAreDroppedInOrderAndEntriesKept)
{
    writeLexicon(R"({"lower": {"cat": ["k", "æ", "t"], "xyz": ["q", "w"]}, "caseSensitive": {"Cat": ["k", "Q", "t"]},
        "extra": 1})");
    LexiconCache cache;
    // Only k, æ and t are allowed: "xyz" keeps its entry with an empty list, and "Q" is dropped
    // from "Cat" while k and t keep their order.
    cache.ensureLoaded(kokoroFolder(), { "k", "æ", "t" });
    EXPECT_TRUE(cache.isLoaded());
    EXPECT_EQ(cache.wordToPhonemes(), (PhonemeLexicon { { "cat", { "k", "æ", "t" } }, { "xyz", {} } }));
    EXPECT_EQ(cache.caseSensitiveWordToPhonemes(), (PhonemeLexicon { { "Cat", { "k", "t" } } }));
    // Keys "cat", "xyz", "Cat" and the tokens k æ t, k t: 9 + 5 UTF-16 units.
    EXPECT_EQ(cache.metrics(), (LexiconCache::Metrics { .entryCount = 3, .tokenCount = 5, .utf16Length = 14 }));
    // The log counts only the lowercase map, which has 2 entries.
    EXPECT_EQ(log_.messages(), std::vector<std::string> { "Loaded lexicon cache: 2 entries" });
}

TEST_F(LexiconCacheTests, UnusableFilesFailWithTheMissingLexiconSentence)
{
    struct LexiconFileCase {
        const char* label;
        std::optional<std::string> content;
        bool warns;
    };
    // A missing file and an empty lower map fail without logging; a missing caseSensitive member,
    // a non-string token, a non-list entry and malformed JSON also log one warning.
    const LexiconFileCase cases[] = {
        { "no file", std::nullopt, false },
        { "empty lower map", R"({"lower": {}, "caseSensitive": {"A": ["a"]}})", false },
        { "no caseSensitive member", R"({"lower": {"a": ["a"]}})", true },
        { "token that is no string", R"({"lower": {"a": ["a", 1]}, "caseSensitive": {}})", true },
        { "entry that is no list", R"({"lower": {"a": "a"}, "caseSensitive": {}})", true },
        { "not JSON", "{", true },
    };
    for (const auto& c : cases) {
        // Each case starts with no file and an empty log, so nothing carries over from the case
        // before.
        std::filesystem::remove(kokoroFolder() / "us_lexicon_cache.json");
        if (c.content) {
            writeLexicon(*c.content);
        }
        log_.clear();
        LexiconCache cache;
        EXPECT_EQ(ensureLoadedFailure(cache, { "a" }), kMissingLexiconText) << c.label;
        EXPECT_FALSE(cache.isLoaded()) << c.label;
        const auto lines = log_.lines();
        EXPECT_EQ(lines.size(), c.warns ? 1u : 0u) << c.label;
        if (c.warns && !lines.empty()) {
            EXPECT_THAT(lines[0].message, ::testing::StartsWith("Failed to load lexicon cache: ")) << c.label;
        }
    }
}

TEST_F(LexiconCacheTests, AnUndecodableFileEmptiesALoadedCache)
{
    writeLexicon(R"({"lower": {"a": ["a"]}, "caseSensitive": {}})");
    LexiconCache cache;
    cache.ensureLoaded(kokoroFolder(), { "a" });
    // A reload that cannot be decoded empties the maps and metrics of a cache that had loaded,
    // instead of keeping the old data.
    writeLexicon(R"({"lower": {"b": ["a"]}})");
    EXPECT_EQ(ensureLoadedFailure(cache, { "a" }), kMissingLexiconText);
    EXPECT_FALSE(cache.isLoaded());
    EXPECT_TRUE(cache.wordToPhonemes().empty());
    EXPECT_EQ(cache.metrics(), LexiconCache::Metrics {});
}

TEST_F(LexiconCacheTests, AVocabularyWithNoneOfTheTokensStillLoadsTheWords)
{
    writeLexicon(R"({"lower": {"a": ["x"], "b": []}, "caseSensitive": {"B": ["y"]}})");
    LexiconCache cache;
    // An empty allowed set strips every token but keeps every word, each with an empty list.
    cache.ensureLoaded(kokoroFolder(), {});
    EXPECT_EQ(cache.wordToPhonemes(), (PhonemeLexicon { { "a", {} }, { "b", {} } }));
    EXPECT_EQ(cache.caseSensitiveWordToPhonemes(), (PhonemeLexicon { { "B", {} } }));
}

TEST_F(LexiconCacheTests, OnlyALexiconWithoutCaseSensitiveEntriesIsReadAgain)
{
    writeLexicon(R"({"lower": {"a": ["a"]}, "caseSensitive": {}})");
    LexiconCache cache;
    cache.ensureLoaded(kokoroFolder(), { "a" });
    // Because the first load had no case-sensitive entries, this call reads the file again and
    // picks up "b".
    writeLexicon(R"({"lower": {"b": ["a"]}, "caseSensitive": {"B": ["a"]}})");
    cache.ensureLoaded(kokoroFolder(), { "a" });
    EXPECT_EQ(cache.wordToPhonemes(), (PhonemeLexicon { { "b", { "a" } } }));

    // Once case-sensitive entries exist, later calls do not read the file, so "c" never shows up.
    writeLexicon(R"({"lower": {"c": ["a"]}, "caseSensitive": {"C": ["a"]}})");
    cache.ensureLoaded(kokoroFolder(), { "a" });
    EXPECT_EQ(cache.wordToPhonemes(), (PhonemeLexicon { { "b", { "a" } } }));
}

TEST_F(LexiconCacheTests, SnapshotsDoNotChangeWhenTheCacheReloads)
{
    writeLexicon(R"({"lower": {"a": ["a"]}, "caseSensitive": {}})");
    LexiconCache cache;
    cache.ensureLoaded(kokoroFolder(), { "a" });
    // The snapshot keeps the map as it was when taken, even after a reload replaces the cache's
    // own map.
    const auto snapshot = cache.wordToPhonemesSnapshot();
    writeLexicon(R"({"lower": {"b": ["a"]}, "caseSensitive": {}})");
    cache.ensureLoaded(kokoroFolder(), { "a" });
    EXPECT_EQ(*snapshot, (PhonemeLexicon { { "a", { "a" } } }));
    EXPECT_EQ(cache.wordToPhonemes(), (PhonemeLexicon { { "b", { "a" } } }));
}

TEST(LexiconInputTests, SanitizingStripsBracketsAndCollapsesWhiteSpace)
{
    using Murmuro::KokoroSynthesizer::sanitizeInput;
    // Brackets are removed while their text stays; runs of white space, including no-break space
    // U+00A0 and em space U+2003, become one space, and both ends are trimmed.
    EXPECT_EQ(sanitizeInput("  Say [hello]   to\n\n(my)\tfriend {now}  "), "Say hello to my friend now");
    EXPECT_EQ(sanitizeInput("a\u00A0\u2003b"), "a b");
    EXPECT_EQ(sanitizeInput("plain"), "plain");
    struct SanitizeCase {
        const char* text;
        const char* description;
    };
    // Text that is blank from the start and text that is only brackets and white space fail with
    // different messages.
    const SanitizeCase failures[] = {
        { "", "Processing failed: Input text is empty" },
        { " \n\t ", "Processing failed: Input text is empty" },
        { " ( ) [ ]{} ", "Processing failed: Input text is empty after stripping parentheses" },
        { "(\n)", "Processing failed: Input text is empty after stripping parentheses" },
    };
    for (const auto& c : failures) {
        try {
            sanitizeInput(c.text);
            ADD_FAILURE() << c.text;
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(std::string(error.what()), c.description) << c.text;
        }
    }
}

TEST(LexiconInputTests, RemovingDelimitersKeepsEverythingButTheSixBrackets)
{
    using Murmuro::KokoroSynthesizer::removeDelimiterCharacters;
    // Only ( ) [ ] { } are removed; angle brackets, other characters and the original spacing stay
    // as they were.
    EXPECT_EQ(removeDelimiterCharacters("(one) [two] {three} <four>"), "one two three <four>");
    EXPECT_EQ(removeDelimiterCharacters("naïve café – ok"), "naïve café – ok");
}

} // namespace
