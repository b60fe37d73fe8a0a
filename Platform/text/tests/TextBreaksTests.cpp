/*
 * Tests breakText, which cuts UTF-8 text into characters, words or sentences with each piece kept
 * as written. It also tests the UnicodeScalars helpers that decode and encode scalars, classify
 * them by Unicode property and lowercase text.
 */
#include "Platform/text/TextBreaks.h"
#include "Platform/text/UnicodeScalars.h"

#include <gtest/gtest.h>

namespace Platform::text {
namespace {

using Pieces = std::vector<std::string>;

TEST(TextBreaks, PiecesAreAsWrittenAndJoinBackIntoTheText)
{
    const struct {
        std::string text;
        BreakUnit unit;
        Pieces pieces;
    } cases[] = {
        { "e\u0301a", BreakUnit::character, { "e\u0301", "a" } },
        { "\r\nx", BreakUnit::character, { "\r\n", "x" } },
        { "Hi, you 1,000!", BreakUnit::word, { "Hi", ",", " ", "you", " ", "1,000", "!" } },
        { "One. Two? Three", BreakUnit::sentence, { "One. ", "Two? ", "Three" } },
        { "", BreakUnit::word, {} },
    };
    // Joining a row's pieces gives back its text. Punctuation and spaces are word pieces of their
    // own, 1,000 stays one word, and CR LF stays one character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(breakText(c.text, c.unit), c.pieces);
    }
}

TEST(TextBreaks, InvalidUtf8BecomesReplacementCharacters)
{
    EXPECT_EQ(breakText("a\xFF", BreakUnit::character), (Pieces { "a", "\uFFFD" }));
}

TEST(UnicodeScalars, DecodesEncodesAndClassifies)
{
    // A truncated lead byte at the end decodes to U+FFFD instead of being dropped.
    EXPECT_EQ(unicodeScalars("a\u00E9\U0001F600\xC3"), (std::u32string { U'a', U'\u00E9', U'\U0001F600', U'\uFFFD' }));
    std::string encoded;
    for (const char32_t scalar : std::u32string { U'a', U'\u00E9', U'\U0001F600' }) {
        appendUtf8(encoded, scalar);
    }
    EXPECT_EQ(encoded, "a\u00E9\U0001F600");

    EXPECT_TRUE(isAlphabetic(U'\u00E9'));
    EXPECT_TRUE(hasNumericType(U'\u00BD'));
    EXPECT_TRUE(isWhiteSpace(U'\u2028'));
    EXPECT_TRUE(isEmoji(U'#'));
    // # has the Emoji property but not default emoji presentation.
    EXPECT_FALSE(isEmojiPresentation(U'#'));
    EXPECT_TRUE(isEmojiPresentation(U'\U0001F600'));
    EXPECT_TRUE(isCombiningMark(U'\u0301'));
    EXPECT_TRUE(isLetterOrMark(U'\u0301'));
    EXPECT_FALSE(isDecimalDigit(U'\u00BD'));
    EXPECT_TRUE(isPunctuation(U'\u2014'));
    EXPECT_TRUE(isSeparator(U'\u3000'));
    EXPECT_FALSE(isSeparator(U'\t'));
    EXPECT_EQ(lowercased("ÄBC İ"), "äbc i\u0307");
}

} // namespace
} // namespace Platform::text
