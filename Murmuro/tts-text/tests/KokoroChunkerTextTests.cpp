/*
 * Tests the text helpers that KokoroChunker runs before any lookup. They collapse line breaks,
 * split text into trimmed sentences and then into clauses after ",", ";" and ":", cut clauses into
 * word and punctuation atoms, and normalise words to their lowercase lookup form. Character tables
 * decide which marks count as apostrophes and which are set without a space before them.
 */
#include "Murmuro/tts-text/KokoroChunker.h"

#include <gtest/gtest.h>

namespace Murmuro::KokoroChunker {
namespace {

using Strings = std::vector<std::string>;

// `wordAtom` and `markAtom` build the expected atoms of each kind for the tables below.
AtomToken wordAtom(const std::string& text)
{
    return { text, AtomKind::word };
}

AtomToken markAtom(const std::string& text)
{
    return { text, AtomKind::punctuation };
}

TEST(KokoroChunkerText, CollapsesEveryRunOfLineBreaksIntoOneSpace)
{
    const struct {
        std::string text;
        std::string collapsed;
    } cases[] = {
        { "no breaks  here", "no breaks  here" },
        { "a\r\nb\rc\u2028d", "a b c d" },
        { "a\n\n\nb", "a b" },
        { "a \nb", "a  b" },
        { "\nlead and trail\n", "lead and trail" },
    };
    for (const auto& c : cases) {
        // Each run of "\r\n", "\r", "\n" or U+2028 becomes a single space; spaces already present
        // are kept ("a \nb" gives two), and breaks at either end are removed.
        EXPECT_EQ(collapseNewlines(c.text), c.collapsed) << c.text;
    }
}

TEST(KokoroChunkerText, SplitsSentencesTrimmedWithTheTextAsFallback)
{
    // Each sentence is trimmed of surrounding spaces; text that has no sentence, blank or empty,
    // is returned as the single, untrimmed element.
    EXPECT_EQ(
        splitIntoSentences("  Hello there.  How are you? Fine "), (Strings { "Hello there.", "How are you?", "Fine" }));
    // The blank input comes back unchanged rather than as an empty list.
    EXPECT_EQ(splitIntoSentences("   "), Strings { "   " });
    EXPECT_EQ(splitIntoSentences(""), Strings { "" });
}

TEST(KokoroChunkerText, SplitsClausesAfterTheirMarks)
{
    const struct {
        std::string text;
        Strings pieces;
    } cases[] = {
        { "", {} },
        { "no clause marks here.", { "no clause marks here." } },
        { "first, second; third: fourth", { "first,", "second;", "third:", "fourth" } },
        { ", leading comma", { ",", "leading comma" } },
        { "trailing comma,", { "trailing comma," } },
        { "1,000 apples, please", { "1,000 apples,", "please" } },
        { "dashes — and (brackets) never cut.", { "dashes — and (brackets) never cut." } },
        // A run of marks is one punctuation token and cuts once.
        { "twice,, then", { "twice,,", "then" } },
        { "mark;, then", { "mark;,", "then" } },
        { "\xFF\xFF\xFF, x", { "\uFFFD\uFFFD\uFFFD,", "x" } },
    };
    // A comma between digits does not cut, and neither do dashes or brackets. A run of marks cuts
    // once, after its last mark. Bytes that are not valid UTF-8 come out as U+FFFD.
    for (const auto& c : cases) {
        EXPECT_EQ(splitByPunctuation(c.text), c.pieces) << c.text;
    }
}

TEST(KokoroChunkerText, CutsAtomsIntoWordsAndSingleMarks)
{
    const struct {
        std::string text;
        std::vector<AtomToken> atoms;
    } cases[] = {
        { "", {} },
        { " \t\n ", {} },
        { "Hello, world!", { wordAtom("Hello"), markAtom(","), wordAtom("world"), markAtom("!") } },
        { "well-known", { wordAtom("well"), markAtom("-"), wordAtom("known") } },
        { "?!", { markAtom("?"), markAtom("!") } },
        { "abc123", { wordAtom("abc123") } },
        { "don\u2019t 'n' rock\u02BC", { wordAtom("don't"), wordAtom("'n'"), wordAtom("rock'") } },
        { "a ' b", { wordAtom("a"), wordAtom("'"), wordAtom("b") } },
        { "hi\U0001F600there", { wordAtom("hi\U0001F600there") } },
        { "C# *", { wordAtom("C#"), wordAtom("*") } },
        { "cafe\u0301", { wordAtom("cafe\u0301") } },
    };
    // Apostrophe variants become "'" inside words, and a lone apostrophe still counts as a word. A
    // hyphen becomes a mark of its own. Emoji, "#", "*" and combining marks stay inside their
    // word.
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizeAtoms(c.text), c.atoms) << c.text;
    }
}

TEST(KokoroChunkerText, NormalizesToTheLookupForm)
{
    const struct {
        std::string word;
        std::string lookup;
    } cases[] = {
        { "Don't", "don't" },
        { "C#", "c" },
        { "*", "" },
        { "Hi\U0001F600", "hi" },
        { "Route66", "route66" },
        { "\u00C9COLE", "\u00E9cole" },
        { "cafe\u0301", "cafe\u0301" },
        { "\u00AE", "" },
    };
    // Letters are lowercased and digits and apostrophes kept; other symbols are removed, so "*"
    // and "®" normalise to empty. A combining accent is kept as it is, not composed.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize(c.word), c.lookup) << c.word;
    }
}

TEST(KokoroChunkerText, CharacterTables)
{
    // Each apostrophe variant also counts as a word character, which keeps contractions in one
    // atom; the left single quote U+2018 is not an apostrophe.
    for (const char* apostrophe : { "'", "\u2019", "\u02BC", "\u201B", "\u2035", "\u2032" }) {
        EXPECT_TRUE(isApostrophe(apostrophe)) << apostrophe;
        EXPECT_TRUE(isWordCharacter(apostrophe)) << apostrophe;
    }
    EXPECT_FALSE(isApostrophe("\u2018"));
    for (const char* mark :
        { ",", ";", ":", "!", "?", ".", "\u2026", "\u2014", "\u2013", "'", "\"", ")", "]", "}", "\u201D", "\u2019" }) {
        // Closing quotes and brackets, dashes and sentence marks attach to the word before them,
        // but "(" and "-" do not.
        EXPECT_TRUE(isNoPrespace(mark)) << mark;
    }
    EXPECT_FALSE(isNoPrespace("("));
    EXPECT_FALSE(isNoPrespace("-"));
    // `trimmed` removes Unicode spaces such as U+3000 and U+0085 as well as ASCII whitespace.
    EXPECT_EQ(trimmed("\u3000 \t a b \u0085\n"), "a b");
}

} // namespace
} // namespace Murmuro::KokoroChunker
