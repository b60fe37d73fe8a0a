/*
 * Converts between UTF-8 and UTF-16 by passing the text through an ICU UnicodeString each way.
 */
#include "Platform/text/Utf16Conversion.h"

#include <unicode/unistr.h>

namespace Platform::text {

std::u16string toUtf16(std::string_view utf8)
{
    const icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The UTF-16 units are copied out before text is destroyed.
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::string toUtf8(std::u16string_view utf16)
{
    // Read-only alias: no copy of the caller's text.
    const icu::UnicodeString text(false, utf16.data(), static_cast<int32_t>(utf16.size()));
    std::string utf8;
    // toUTF8String appends, and utf8 starts empty.
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace Platform::text
