/*
 * Tests trimmed on UTF-8 and UTF-16 views with two sets. whitespaces strips spaces, tabs and
 * Unicode spaces but keeps line breaks; whitespacesAndNewlines also strips line and paragraph
 * separators, NEL, vertical tab and form feed.
 */
#include "Platform/text/TrimmedText.h"

#include <gtest/gtest.h>

using Platform::text::trimmed;
using Platform::text::TrimmedSet;

TEST(TrimmedText, WhitespacesKeepLineBreaksAndNewlinesDoNot)
{
    const struct {
        const char* what;
        std::string text;
        std::string whitespaces;
        std::string whitespacesAndNewlines;
    } cases[] = {
        { "empty", "", "", "" },
        { "spaces and tabs", " \t a b \t", "a b", "a b" },
        { "line breaks", "\n a \r\n", "\n a \r\n", "a" },
        { "no-break and ideographic spaces", "\u00A0\u3000a\u2003", "a", "a" },
        { "line and paragraph separators, NEL", "\u2028\u0085a\u2029", "\u2028\u0085a\u2029", "a" },
        { "vertical tab and form feed", "\va\f", "\va\f", "a" },
        { "zero width space is no whitespace", "\u200Ba", "\u200Ba", "\u200Ba" },
        { "only whitespace", " \t ", "", "" },
    };
    // Each row is trimmed with both sets. Zero width space counts as whitespace in neither set, so
    // it stays.
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(std::string_view(c.text), TrimmedSet::whitespaces), c.whitespaces) << c.what;
        EXPECT_EQ(trimmed(std::string_view(c.text), TrimmedSet::whitespacesAndNewlines), c.whitespacesAndNewlines)
            << c.what;
    }
}

TEST(TrimmedText, Utf16TrimsWholeSurrogatePairs)
{
    // The emoji's surrogate pair is never split. The space before the newline stays, because
    // trimming from the right stops at the newline.
    EXPECT_EQ(trimmed(std::u16string_view(u" 😀 \n"), TrimmedSet::whitespaces), u"😀 \n");
    EXPECT_EQ(trimmed(std::u16string_view(u" 😀 \n"), TrimmedSet::whitespacesAndNewlines), u"😀");
    EXPECT_EQ(trimmed(std::u16string_view(u"\u2029"), TrimmedSet::whitespacesAndNewlines), u"");
}
