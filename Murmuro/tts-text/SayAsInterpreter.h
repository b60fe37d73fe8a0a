#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// Reads the content of one SSML say-as element aloud in English words by its
// interpret-as value (and for dates its format). Pure: whatever it cannot
// read comes back unchanged.
class SayAsInterpreter {
public:
    static std::string interpret(
        const std::string& content, const std::string& interpretAs, const std::optional<std::string>& format);

private:
    static std::string interpretCharacters(const std::string& text);
    static std::string interpretCardinal(const std::string& text);
    static std::string interpretOrdinal(const std::string& text);
    static std::string interpretDigits(const std::string& text);
    static std::string interpretDate(const std::string& text, const std::optional<std::string>& format);
    static std::string interpretTime(const std::string& text);
    static std::string interpretDuration(const std::string& text);
    static std::string interpretClockTime(const std::string& text);
    static std::string interpretTelephone(const std::string& text);
    static std::string interpretFraction(const std::string& text);

    static std::string ordinalWord(std::int64_t number);
    static std::string addOrdinalSuffix(const std::string& words, std::int64_t number);
    static std::vector<std::int64_t> extractDateComponents(const std::string& text);
    static std::string formatDate(const std::vector<std::int64_t>& components, const std::string& format);
    static std::string interpretYear(std::int64_t year);
    static std::optional<std::string> parseFractionPart(const std::string& text);
    static std::string spellFraction(std::int64_t numerator, std::int64_t denominator);

    // The cardinal reading of a number: interpretCardinal of its digits.
    static std::string cardinal(std::int64_t number);
    // The number characters of the text, and "-" where `keepMinus`.
    static std::string numberCharacters(const std::string& text, bool keepMinus);
};

} // namespace Murmuro
