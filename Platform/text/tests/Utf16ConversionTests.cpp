/*
 * Tests toUtf16 and toUtf8 round-tripping text from the basic plane up to plane 16, and the
 * replacement of ill-formed input by U+FFFD in both directions.
 */
#include "Platform/text/Utf16Conversion.h"

#include <gtest/gtest.h>

using Platform::text::toUtf16;
using Platform::text::toUtf8;

TEST(Utf16Conversion, RoundTripsEveryPlane)
{
    const std::string text = "a é 你 😀 \U0010FFFD";
    const std::u16string utf16 = toUtf16(text);
    EXPECT_EQ(utf16, u"a é 你 😀 \U0010FFFD");
    EXPECT_EQ(toUtf8(utf16), text);
    EXPECT_EQ(toUtf16(""), u"");
    EXPECT_EQ(toUtf8(u""), "");
}

TEST(Utf16Conversion, IllFormedInputBecomesReplacementCharacters)
{
    EXPECT_EQ(toUtf16(std::string("a\xff", 2)), u"a\uFFFD");
    // A lone high surrogate at the end cannot pair, so it becomes U+FFFD.
    const char16_t lone[] = { u'b', static_cast<char16_t>(0xD800) };
    EXPECT_EQ(toUtf8(std::u16string_view(lone, 2)), "b\uFFFD");
}
