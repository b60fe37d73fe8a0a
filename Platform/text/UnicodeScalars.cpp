/*
 * Decodes and encodes UTF-8 scalar by scalar and answers Unicode property and general-category
 * questions through ICU; case mapping converts to UTF-16, maps there in place and converts back.
 */
#include "Platform/text/UnicodeScalars.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace Platform::text {

namespace {

bool inCategories(char32_t scalar, std::uint32_t mask)
{
    // U_GET_GC_MASK gives a single bit for the scalar's general category, so a mask of several
    // categories tests for any of them, e.g. U_GC_L_MASK | U_GC_M_MASK for letters and marks.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

template <typename Mapping> std::string caseMapped(std::string_view utf8, Mapping mapping)
{
    // fromUTF8 puts U+FFFD in place of ill-formed bytes, so they come back that way in the mapped
    // text.
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    mapping(text);
    std::string mapped;
    text.toUTF8String(mapped);
    return mapped;
}

} // namespace

std::u32string unicodeScalars(std::string_view utf8)
{
    std::u32string scalars;
    // Each scalar takes at least one byte, so the byte count bounds the result's size.
    scalars.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // Steps offset past each sequence, or past the ill-formed bytes, yielding U+FFFD for the
        // latter.
        U8_NEXT_OR_FFFD(bytes, offset, length, scalar);
        scalars.push_back(static_cast<char32_t>(scalar));
    }
    return scalars;
}

void appendUtf8(std::string& utf8, char32_t scalar)
{
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool failed = false;
    // U8_APPEND fails for a surrogate or a value above U+10FFFF; those get a fixed replacement
    // sequence instead.
    U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), failed);
    if (failed) {
        utf8 += "\xEF\xBF\xBD";
        return;
    }
    utf8.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool isAlphabetic(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

bool hasNumericType(char32_t scalar)
{
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isEmoji(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI);
}

bool isEmojiPresentation(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION);
}

bool isLetterOrMark(char32_t scalar)
{
    return inCategories(scalar, U_GC_L_MASK | U_GC_M_MASK);
}

bool isCombiningMark(char32_t scalar)
{
    return inCategories(scalar, U_GC_M_MASK);
}

bool isDecimalDigit(char32_t scalar)
{
    return inCategories(scalar, U_GC_ND_MASK);
}

bool isControlOrFormat(char32_t scalar)
{
    return inCategories(scalar, U_GC_CC_MASK | U_GC_CF_MASK);
}

bool isPunctuation(char32_t scalar)
{
    return inCategories(scalar, U_GC_P_MASK);
}

bool isSeparator(char32_t scalar)
{
    return inCategories(scalar, U_GC_Z_MASK);
}

bool isLetter(char32_t scalar)
{
    return inCategories(scalar, U_GC_L_MASK);
}

bool isNumber(char32_t scalar)
{
    return inCategories(scalar, U_GC_N_MASK);
}

bool isUppercaseLetter(char32_t scalar)
{
    return inCategories(scalar, U_GC_LU_MASK);
}

std::string lowercased(std::string_view utf8)
{
    return caseMapped(utf8, [](icu::UnicodeString& text) { text.toLower(icu::Locale::getRoot()); });
}

std::string uppercased(std::string_view utf8)
{
    return caseMapped(utf8, [](icu::UnicodeString& text) { text.toUpper(icu::Locale::getRoot()); });
}

} // namespace Platform::text
