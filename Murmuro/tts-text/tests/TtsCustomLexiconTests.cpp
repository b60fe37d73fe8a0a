/*
 * Checks the custom pronunciation lexicon through parse, load, tokens, phonemes, merged and count,
 * mostly with case tables that carry the expected entries, error text or lookup result. Parse
 * errors are expected as a TTSError of the processingFailed kind whose message names the first bad
 * line. Lookups are expected to try the exact spelling, then a lower-case key, then a normalised
 * key, with fixed rules for which spelling owns a derived key. The file tests write their input
 * into a ScratchDirectory held by the fixture.
 */
#include "Murmuro/tts-text/TtsCustomLexicon.h"

#include "Murmuro/testing/TestFiles.h"
#include "Murmuro/tts-text/TTSError.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

namespace Murmuro::TtsCustomLexiconTests {

using Tokens = std::vector<std::string>;

// Returns the message of the TTSError that parse throws, after checking its kind and that what()
// is that message with the "Processing failed: " prefix. If parse returns instead, the test is
// marked failed and an empty string comes back, so the caller's message comparison fails as well.
std::string parseFailure(const std::string& text)
{
    try {
        TtsCustomLexicon::parse(text);
    } catch (const TTSError& error) {
        EXPECT_EQ(error.kind(), TTSErrorKind::processingFailed);
        EXPECT_EQ(error.what(), "Processing failed: " + error.message());
        return error.message();
    }
    ADD_FAILURE() << "parsed without error: " << text;
    return {};
}

TEST(TtsCustomLexicon, ParsesWordsAndPhonemeTokens)
{
    // Phonemes split into one token per base character together with its combining marks, so t
    // plus a combining tie stays one token. A decomposed e with acute comes back as the single
    // precomposed é token. Any run of white space, including tab and ideographic space, becomes
    // one " " token. Different case gives separate entries, while a repeated word keeps only its
    // last line.
    const struct {
        const char* what;
        std::string text;
        TtsCustomLexicon::Entries expected;
    } cases[] = {
        { "empty text", "", {} },
        { "comments and blank lines only", "  # note\n\n\t\n# x = y", {} },
        { "one token per character", "hello = h\u025Bl\u02C8o\u028A",
            { { "hello", { "h", "\u025B", "l", "\u02C8", "o", "\u028A" } } } },
        { "a hash after the phonemes is no comment", "word = a b # c",
            { { "word", { "a", " ", "b", " ", "#", " ", "c" } } } },
        { "further equals signs belong to the phonemes", "x=y=z", { { "x", { "y", "=", "z" } } } },
        { "runs of white space become one space token", "two words = a \t\u3000 b",
            { { "two words", { "a", " ", "b" } } } },
        { "a base letter with its combining marks is one token", "ok = t\u0361\u0283e\u0301",
            { { "ok", { "t\u0361", "\u0283", "\u00e9" } } } },
        { "case is kept and a later line replaces an earlier one", "Hello = a\nHello = b\nhello = c",
            { { "Hello", { "b" } }, { "hello", { "c" } } } },
        { "no-break and ideographic spaces trim the line", "\u00a0\u3000word = a\u2003", { { "word", { "a" } } } },
        { "punctuation in the word is kept verbatim", "O'Neil-Smith = o", { { "O'Neil-Smith", { "o" } } } },
        { "every line break kind ends a line", "a=1\rb=2\u2028c=3\u0085d=4\u000be=5\u000cf=6\u2029g=7",
            { { "a", { "1" } }, { "b", { "2" } }, { "c", { "3" } }, { "d", { "4" } }, { "e", { "5" } },
                { "f", { "6" } }, { "g", { "7" } } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TtsCustomLexicon::parse(c.text).entries(), c.expected) << c.what;
    }
}

TEST(TtsCustomLexicon, ReportsTheFirstBadLineExactly)
{
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        { " = ab", "Invalid lexicon format at line 1: empty word" },
        { "ab =", "Invalid lexicon format at line 1: empty phonemes for 'ab'" },
        { "ab", "Invalid lexicon format at line 1: missing '=' separator" },
        { "ok = a\r\nab", "Invalid lexicon format at line 3: missing '=' separator" },
        { "# c\n\nab = \u3000", "Invalid lexicon format at line 3: empty phonemes for 'ab'" },
        // A line feed trims nothing here: it is not horizontal space, but it
        // ends the line, so the phonemes are empty.
        { "ab =\u00a0\nx = y", "Invalid lexicon format at line 1: empty phonemes for 'ab'" },
        { "=", "Invalid lexicon format at line 1: empty word" },
        { "a = b\nbad\nworse", "Invalid lexicon format at line 2: missing '=' separator" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFailure(c.text), c.message) << c.text;
    }
}

TEST(TtsCustomLexicon, PhonemeTextTokens)
{
    EXPECT_EQ(TtsCustomLexicon::tokens(""), Tokens {});
    // Leading and trailing white space is dropped, so a blank string gives no tokens. Inner white
    // space, even a line separator, still gives one space token.
    EXPECT_EQ(TtsCustomLexicon::tokens(" \t "), Tokens {});
    EXPECT_EQ(TtsCustomLexicon::tokens("h\u025Bl\u02C8o\u028A").size(), 6u);
    EXPECT_EQ(TtsCustomLexicon::tokens(" a \u2028 b "), (Tokens { "a", " ", "b" }));
}

TEST(TtsCustomLexicon, LooksUpExactThenLowerCaseThenNormalised)
{
    const TtsCustomLexicon lexicon = TtsCustomLexicon::parse("Hello = A\nhello = B\ndont = C\ndon't = D\n"
                                                             "O'Neil-Smith = E\n-- = F\nZ\u00fcrich = G");
    // "Hello" has its own entry A, while "HELLO" and "hello!" both reach B. "Don’t" with a curly
    // apostrophe reaches don't (D) and not dont. "o'neilsmith" reaches the hyphenated entry. A
    // lone hyphen or em dash does not reach "--", and both the decomposed and the upper-case forms
    // of Zürich reach G.
    const struct {
        std::string word;
        std::optional<Tokens> expected;
    } cases[] = {
        { "Hello", Tokens { "A" } },
        { "HELLO", Tokens { "B" } },
        { "hello", Tokens { "B" } },
        { "hello!", Tokens { "B" } },
        { "Don\u2019t", Tokens { "D" } },
        { "DONT", Tokens { "C" } },
        { "O\u2019Neil-Smith", Tokens { "E" } },
        { "o'neilsmith", Tokens { "E" } },
        { "--", Tokens { "F" } },
        { "-", std::nullopt },
        { "\u2014", std::nullopt },
        { "Zu\u0308rich", Tokens { "G" } },
        { "Z\u00dcRICH", Tokens { "G" } },
        { "missing", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lexicon.phonemes(c.word), c.expected) << c.word;
    }
}

TEST(TtsCustomLexicon, DerivedKeysPreferTheCanonicalThenTheFirstSpelling)
{
    // Variants only: the first in code-point order wins, whatever order the
    // map is visited in.
    const TtsCustomLexicon variants({ { "HeLLo", { "1" } }, { "HELLO", { "2" } }, { "Hello", { "3" } } });
    // All three spellings derive the key hello. HELLO sorts first because 'E' is below 'e' at the
    // second code point, so its tokens "2" win.
    EXPECT_EQ(variants.phonemes("hello"), Tokens { "2" });
    // The lower-case spelling is canonical for both derived maps.
    const TtsCustomLexicon withCanonical({ { "ABC", { "1" } }, { "abc", { "2" } }, { "a-b-c", { "3" } } });
    // "abc" already is the lower-case and normalised form, so it beats ABC and a-b-c for both
    // derived lookups.
    EXPECT_EQ(withCanonical.phonemes("Abc"), Tokens { "2" });
    EXPECT_EQ(withCanonical.phonemes("A.B.C"), Tokens { "2" });
    // "it's" and "its" are different normalised keys.
    const TtsCustomLexicon apostrophes({ { "its", { "1" } }, { "IT\u2019S", { "2" } } });
    EXPECT_EQ(apostrophes.phonemes("it's"), Tokens { "2" });
    EXPECT_EQ(apostrophes.phonemes("Its"), Tokens { "1" });
}

// The decomposed and precomposed spellings of café count as one word, so the second line replaces
// the first and only one entry remains.
TEST(TtsCustomLexicon, CanonicallyEquivalentWordsAreOneEntry)
{
    const TtsCustomLexicon lexicon = TtsCustomLexicon::parse("cafe\u0301 = a\ncaf\u00e9 = b");
    EXPECT_EQ(lexicon.count(), 1u);
    EXPECT_EQ(lexicon.phonemes("cafe\u0301"), Tokens { "b" });
    EXPECT_EQ(lexicon.phonemes("caf\u00e9"), Tokens { "b" });
}

TEST(TtsCustomLexicon, MergedLetsTheArgumentWin)
{
    const TtsCustomLexicon first = TtsCustomLexicon::parse("read = r i d\nRed = r");
    const TtsCustomLexicon second = TtsCustomLexicon::parse("read = r \u025B d\nblue = b");
    const TtsCustomLexicon merged = first.merged(second);
    // "read" from the argument replaces the first lexicon's entry, Red is kept and blue is added,
    // giving 3 entries.
    EXPECT_EQ(merged.count(), 3u);
    EXPECT_EQ(merged.phonemes("read"), (Tokens { "r", " ", "\u025B", " ", "d" }));
    EXPECT_EQ(merged.phonemes("RED"), Tokens { "r" });
    EXPECT_EQ(merged.phonemes("Blue"), Tokens { "b" });
    // Merging into an empty lexicon yields exactly the argument's entries.
    EXPECT_EQ(TtsCustomLexicon::empty().merged(second).entries(), second.entries());
    EXPECT_TRUE(TtsCustomLexicon::empty().isEmpty());
    EXPECT_EQ(TtsCustomLexicon::empty().count(), 0u);
    EXPECT_FALSE(merged.isEmpty());
}

class TtsCustomLexiconFileTest : public ::testing::Test {
protected:
    // Writes the bytes to a file of that name inside the scratch folder and returns its path for
    // load.
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = folder / name;
        testing::writeFile(path, bytes);
        return path;
    }

    ScratchDirectory folder;
};

TEST_F(TtsCustomLexiconFileTest, LoadsUtf8Files)
{
    const TtsCustomLexicon lexicon = TtsCustomLexicon::load(write("lexicon.txt", "# mine\nNASA = n \u00e6 s \u0259\n"));
    // The comment line is skipped and the upper-case word NASA is found by its lower-case
    // spelling.
    EXPECT_EQ(lexicon.phonemes("nasa"), (Tokens { "n", " ", "\u00e6", " ", "s", " ", "\u0259" }));
}

TEST_F(TtsCustomLexiconFileTest, ReadFailuresPassThroughUnchanged)
{
    // A missing file and a byte sequence that is not valid UTF-8 are both expected as
    // filesystem_error, not as TTSError. A format error is expected as TTSError with the full
    // prefixed message.
    EXPECT_THROW(TtsCustomLexicon::load(folder.path() / "absent.txt"), std::filesystem::filesystem_error);
    EXPECT_THROW(TtsCustomLexicon::load(write("latin1.txt", "caf\xe9 = k")), std::filesystem::filesystem_error);
    try {
        TtsCustomLexicon::load(write("bad.txt", "ok = a\nbad"));
        ADD_FAILURE() << "no error";
    } catch (const TTSError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Invalid lexicon format at line 2: missing '=' separator");
    }
}

} // namespace Murmuro::TtsCustomLexiconTests
