/*
 * Parses ASCII number text into integers and doubles, and turns integers and digits into English
 * words. The UTF-16 overloads reject any non-ASCII unit and parse the rest as ASCII, so every
 * parser here accepts only ASCII digits and signs.
 */
#include "Murmuro/tts-text/TtsNumberText.h"

#include "Murmuro/tts-text/SpellOutFormatter.h"

#include <charconv>

namespace Murmuro {

std::optional<std::int64_t> TtsNumberText::wholeNumber(std::string_view text)
{
    std::string_view digits = text;
    // Only one sign is consumed, so "--5" fails at the second "-" as a non-digit, and "" or a lone
    // sign gives nothing.
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // One more than INT64_MAX is allowed for the negative end of the range.
        const std::uint64_t limit = negative ? (std::uint64_t { 1 } << 63) : (std::uint64_t { 1 } << 63) - 1;
        // Tests magnitude * 10 + digit <= limit without overflowing. With the positive limit
        // 9223372036854775807 and magnitude 922337203685477580, digit 7 passes ((limit - 7) / 10
        // equals the magnitude) and gives the maximum, while digit 8 fails ((limit - 8) / 10 is
        // one less).
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // A magnitude of 2^63 does not fit int64_t and cannot be negated after the cast, so it
        // maps straight to INT64_MIN.
        return magnitude == (std::uint64_t { 1 } << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> TtsNumberText::wholeNumber(std::u16string_view text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (const char16_t c : text) {
        // Full-width or other non-ASCII digits give no number rather than being dropped.
        if (c >= 0x80) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c));
    }
    return wholeNumber(std::string_view(ascii));
}

std::optional<double> TtsNumberText::floatingPointNumber(std::u16string_view text)
{
    std::string ascii;
    for (const char16_t c : text) {
        if (c >= 0x80) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c));
    }
    std::string_view number(ascii);
    // from_chars takes a minus sign but no plus sign.
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        // from_chars would read the "-1" left over from "+-1", so a second sign after "+" is
        // refused here.
        if (number.starts_with('-') || number.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A partial parse such as "2.5x", an empty text or a lone "+" gives nothing, and so does an
    // out-of-range value such as "1e400", which from_chars reports as an error.
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> TtsNumberText::spelled(std::int64_t value)
{
    return spellOutFormatter().string(value);
}

const std::array<std::string_view, 10>& TtsNumberText::digitWords()
{
    static const std::array<std::string_view, 10> words { "zero", "one", "two", "three", "four", "five", "six", "seven",
        "eight", "nine" };
    return words;
}

std::string TtsNumberText::digitsAsWords(std::string_view text)
{
    std::string words;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            // Non-digits add neither a word nor a space, so "4-2" reads "four two".
            continue;
        }
        if (!words.empty()) {
            // Spaces go only between words, never before the first.
            words += ' ';
        }
        words += digitWords()[static_cast<std::size_t>(c - '0')];
    }
    return words;
}

} // namespace Murmuro
