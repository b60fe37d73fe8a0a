/*
 * Checks that graphemeBoundaries gives the UTF-16 offset where each user-perceived character
 * starts, then the text's length; empty text gives only 0.
 */
#include "Platform/text/GraphemeBoundaries.h"

#include <gtest/gtest.h>

using Platform::text::graphemeBoundaries;

TEST(GraphemeBoundaries, MarksWhereEachCharacterBeginsWithoutNormalising)
{
    // Offsets count UTF-16 units: the emoji spans 2 and the ZWJ sequence 5, two surrogate pairs
    // around the joiner.
    const struct {
        const char* what;
        std::u16string text;
        std::vector<std::int32_t> expected;
    } cases[] = {
        { "empty", u"", { 0 } },
        { "ASCII", u"ab", { 0, 1, 2 } },
        { "combining accent stays with its base", u"e\u0301x", { 0, 2, 3 } },
        { "surrogate pair is one character", u"😀!", { 0, 2, 3 } },
        { "ZWJ sequence", u"\U0001F468\u200D\U0001F469 ", { 0, 5, 6 } },
        { "CR LF is one character", u"a\r\nb", { 0, 1, 3, 4 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeBoundaries(c.text), c.expected) << c.what;
    }
}
