#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Murmuro {

// How the text front end reads digits: which texts are numbers, and their
// words.
class TtsNumberText {
public:
    // An optional "+" or "-", then one or more ASCII digits, with a value
    // that fits a signed 64-bit integer; anything else is no whole number.
    static std::optional<std::int64_t> wholeNumber(std::string_view text);
    static std::optional<std::int64_t> wholeNumber(std::u16string_view text);

    // All of the text read by the C locale's decimal parser ("2.5", "1e3",
    // "+7"); no surrounding whitespace.
    static std::optional<double> floatingPointNumber(std::u16string_view text);

    // The value in words by spellOutFormatter(), or nothing.
    static std::optional<std::string> spelled(std::int64_t value);

    // "zero" ... "nine".
    static const std::array<std::string_view, 10>& digitWords();

    // Each ASCII digit of the text as its word, joined with single spaces;
    // other characters are skipped.
    static std::string digitsAsWords(std::string_view text);
};

} // namespace Murmuro
