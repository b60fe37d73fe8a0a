#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// The user-perceived characters (extended grapheme clusters) of UTF-16 text
// and the classes the text front end sorts them into. A character is a
// letter, a number or whitespace by its first scalar, as Swift's Character
// properties are.
class TtsCharacters {
public:
    // The characters of the text as written (not normalised), in order; the
    // views point into the argument.
    static std::vector<std::u16string_view> split(std::u16string_view text);

    static std::u32string scalars(std::u16string_view text);
    static char32_t firstScalar(std::u16string_view character);

    // First scalar Alphabetic.
    static bool isLetter(std::u16string_view character);
    // First scalar has a Numeric_Type (also "½", "²", Roman numerals).
    static bool isNumber(std::u16string_view character);
    // First scalar White_Space.
    static bool isWhitespace(std::u16string_view character);
    // Some scalar has Emoji_Presentation or Emoji (so "#", "*" and "®" do).
    static bool hasEmoji(std::u16string_view character);
    // Every scalar is a combining mark (Mn, Mc, Me); false for the empty text.
    static bool isCombiningMark(std::u16string_view character);

    // Each scalar of UTF-8 text as a one-scalar UTF-8 string.
    static std::vector<std::string> scalarStrings(std::string_view utf8);
};

} // namespace Murmuro
