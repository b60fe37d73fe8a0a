/*
 * Prefixes a backslash to each ASCII character other than a letter, digit or whitespace, so "a.b"
 * becomes "a\.b".
 */
#include "Platform/text/EscapedPattern.h"

namespace Platform::text {

namespace {

bool needsEscape(char16_t c)
{
    const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    // Whitespace here is the space and the controls tab through carriage return (0x09 to 0x0D).
    const bool whitespace = c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c < 0x80 && !letterOrDigit && !whitespace;
}

} // namespace

std::u16string escapedPattern(std::u16string_view text)
{
    std::u16string pattern;
    // Twice the input size is the most the output can need, reached when every character is
    // escaped.
    pattern.reserve(text.size() * 2);
    for (const char16_t c : text) {
        if (needsEscape(c)) {
            pattern.push_back(u'\\');
        }
        pattern.push_back(c);
    }
    return pattern;
}

} // namespace Platform::text
