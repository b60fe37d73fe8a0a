/*
 * Splits UTF-16 text into grapheme clusters and classifies each by its Unicode scalars. The
 * letter, number and whitespace tests look at the first scalar only, the emoji test at any scalar,
 * and the combining-mark test needs every scalar to be a mark. Decoding never fails: a malformed
 * UTF-16 unit becomes U+FFFD. scalarStrings works on scalars instead, giving one UTF-8 string per
 * scalar, so a decomposed "é" yields two strings.
 */
#include "Murmuro/tts-text/TtsCharacters.h"

#include "Platform/text/GraphemeBoundaries.h"
#include "Platform/text/UnicodeScalars.h"

#include <unicode/utf16.h>

namespace Murmuro {

std::vector<std::u16string_view> TtsCharacters::split(std::u16string_view text)
{
    const std::vector<std::int32_t> boundaries = Platform::text::graphemeBoundaries(text);
    std::vector<std::u16string_view> characters;
    characters.reserve(boundaries.size() - 1);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        // Consecutive boundaries delimit one character: boundaries 0, 1, 3 give text[0,1) and
        // text[1,3).
        characters.push_back(text.substr(
            static_cast<std::size_t>(boundaries[i]), static_cast<std::size_t>(boundaries[i + 1] - boundaries[i])));
    }
    return characters;
}

std::u32string TtsCharacters::scalars(std::u16string_view text)
{
    std::u32string result;
    // A text never has more scalars than UTF-16 units, so this reserve is enough.
    result.reserve(text.size());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // Advances offset by one unit, or two for a surrogate pair; an unpaired surrogate gives
        // U+FFFD.
        U16_NEXT_OR_FFFD(text.data(), offset, length, scalar);
        result.push_back(static_cast<char32_t>(scalar));
    }
    return result;
}

char32_t TtsCharacters::firstScalar(std::u16string_view character)
{
    if (character.empty()) {
        // Empty input gives U+0000; the classifiers below check for empty first.
        return U'\0';
    }
    std::int32_t offset = 0;
    UChar32 scalar = 0;
    U16_NEXT_OR_FFFD(character.data(), offset, static_cast<std::int32_t>(character.size()), scalar);
    return static_cast<char32_t>(scalar);
}

bool TtsCharacters::isLetter(std::u16string_view character)
{
    return !character.empty() && Platform::text::isAlphabetic(firstScalar(character));
}

bool TtsCharacters::isNumber(std::u16string_view character)
{
    return !character.empty() && Platform::text::hasNumericType(firstScalar(character));
}

bool TtsCharacters::isWhitespace(std::u16string_view character)
{
    return !character.empty() && Platform::text::isWhiteSpace(firstScalar(character));
}

bool TtsCharacters::hasEmoji(std::u16string_view character)
{
    for (const char32_t scalar : scalars(character)) {
        if (Platform::text::isEmojiPresentation(scalar) || Platform::text::isEmoji(scalar)) {
            return true;
        }
    }
    return false;
}

bool TtsCharacters::isCombiningMark(std::u16string_view character)
{
    // A cluster of marks alone, such as a mark at the start of the text, is true; "e" followed by
    // an accent is false because its base is not a mark.
    const std::u32string all = scalars(character);
    if (all.empty()) {
        return false;
    }
    for (const char32_t scalar : all) {
        if (!Platform::text::isCombiningMark(scalar)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> TtsCharacters::scalarStrings(std::string_view utf8)
{
    std::vector<std::string> result;
    for (const char32_t scalar : Platform::text::unicodeScalars(utf8)) {
        std::string one;
        Platform::text::appendUtf8(one, scalar);
        result.push_back(std::move(one));
    }
    return result;
}

} // namespace Murmuro
