/*
 * Trims scalars of a TrimmedSet from both ends of UTF-16 or UTF-8 text by decoding inward with
 * ICU's iteration macros and returning a subview of the argument; both forms share isInTrimmedSet.
 */
#include "Platform/text/TrimmedText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace Platform::text {

bool isInTrimmedSet(char32_t scalar, TrimmedSet set)
{
    const auto c = static_cast<UChar32>(scalar);
    // Tab and category Zs are in both sets; only whitespacesAndNewlines goes on to test the line
    // breaks.
    if (c == 0x0009 || u_charType(c) == U_SPACE_SEPARATOR) {
        return true;
    }
    if (set == TrimmedSet::whitespaces) {
        return false;
    }
    const int8_t type = u_charType(c);
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::u16string_view trimmed(std::u16string_view text, TrimmedSet set)
{
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        // A surrogate pair reads as one scalar; an unpaired surrogate is in neither set, so
        // trimming stops there.
        U16_NEXT(text.data(), next, length, c);
        if (!isInTrimmedSet(static_cast<char32_t>(c), set)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // start as the lower bound keeps the backward scan from stepping past the front scan; text
        // made only of set members gives an empty view.
        U16_PREV(text.data(), start, previous, c);
        if (!isInTrimmedSet(static_cast<char32_t>(c), set)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trimmed(std::string_view utf8, TrimmedSet set)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A negative c marks an ill-formed sequence, at which trimming stops in both directions,
        // so invalid bytes are kept.
        if (c < 0 || !isInTrimmedSet(static_cast<char32_t>(c), set)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isInTrimmedSet(static_cast<char32_t>(c), set)) {
            break;
        }
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace Platform::text
