/*
 * Tests isValidUtf8, which accepts only well-formed UTF-8. Empty input and an embedded NUL pass;
 * stray continuation bytes, truncation, overlong forms, encoded surrogates, values beyond U+10FFFF
 * and byte FF fail.
 */
#include "Platform/text/ValidUtf8.h"

#include <gtest/gtest.h>

#include <string>

using Platform::text::isValidUtf8;

TEST(ValidUtf8, AcceptsOnlyWellFormedSequences)
{
    const struct {
        const char* what;
        // A std::string, so a row can hold a NUL byte when it is built with an explicit length.
        std::string bytes;
        bool valid;
    } cases[] = {
        { "empty", "", true },
        { "ASCII", "hola", true },
        { "two to four byte sequences", "\u00e9\u4f60\U0001F600", true },
        { "NUL byte is a scalar", std::string("a\0b", 3), true },
        { "lone continuation byte", "\x80", false },
        { "truncated two-byte sequence", "\xc3", false },
        { "truncated at the end after valid text", "ok\xe4\xbd", false },
        { "overlong slash", "\xc0\xaf", false },
        { "encoded surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "byte FF", "\xff", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
    }
}
