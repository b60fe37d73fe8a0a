/*
 * Reads say-as content aloud: interpret lowercases and trims the interpret-as value, trims the
 * content, and sends it to one reader per kind. Each reader returns its trimmed input when it
 * cannot read it, and an unknown kind returns the content untouched. Numbers are spelled by
 * TtsNumberText; ordinals come from ordinalWord, which uses a table for 1 to 19 and suffix rules
 * above that. Dates, times, durations and fractions are built from cardinal and ordinalWord
 * pieces, and their regular expressions are compiled once on first use.
 */
#include "Murmuro/tts-text/SayAsInterpreter.h"

#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsNumberText.h"
#include "Platform/text/Regex.h"
#include "Platform/text/TrimmedText.h"
#include "Platform/text/UnicodeScalars.h"
#include "Platform/text/Utf16Conversion.h"

#include <array>
#include <map>

namespace Murmuro {

namespace {
namespace sayAs {

using Platform::text::Regex;

std::string trimmedWhitespace(std::string_view text)
{
    return std::string(Platform::text::trimmed(text, Platform::text::TrimmedSet::whitespaces));
}

const std::map<std::int64_t, std::string_view>& ordinalWords()
{
    // 1 to 19 are listed whole, so addOrdinalSuffix only ever sees numbers outside that range.
    static const std::map<std::int64_t, std::string_view> words { { 1, "first" }, { 2, "second" }, { 3, "third" },
        { 4, "fourth" }, { 5, "fifth" }, { 6, "sixth" }, { 7, "seventh" }, { 8, "eighth" }, { 9, "ninth" },
        { 10, "tenth" }, { 11, "eleventh" }, { 12, "twelfth" }, { 13, "thirteenth" }, { 14, "fourteenth" },
        { 15, "fifteenth" }, { 16, "sixteenth" }, { 17, "seventeenth" }, { 18, "eighteenth" }, { 19, "nineteenth" } };
    return words;
}

const std::array<std::string_view, 13>& monthNames()
{
    // Index 0 is empty so a month number indexes the array directly; formatDate rejects 0 before
    // indexing.
    static const std::array<std::string_view, 13> names { "", "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December" };
    return names;
}

const Regex& digitPattern()
{
    // Each run of digits is one date component.
    static const Regex pattern(u"\\d+");
    return pattern;
}

const Regex& minutePattern()
{
    // Minutes are digits followed by an apostrophe, as in 2'.
    static const Regex pattern(u"(\\d+)'");
    return pattern;
}

const Regex& secondPattern()
{
    // Seconds are digits followed by a double quote, as in 30".
    static const Regex pattern(u"(\\d+)\"");
    return pattern;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string replacedEnding(const std::string& words, std::string_view ending, std::string_view replacement)
{
    // Expects words to end with ending; callers check with endsWith first.
    return words.substr(0, words.size() - ending.size()) + std::string(replacement);
}

// Group 1 of the first match, read as a whole number; 0 when there is none.
std::int64_t firstNumber(const Regex& pattern, const std::string& text)
{
    // The regex works on UTF-16, so group offsets are UTF-16 units and the number is cut from the
    // UTF-16 copy.
    const std::u16string text16 = Platform::text::toUtf16(text);
    const std::vector<Regex::Match> matches = pattern.matches(text16);
    if (matches.empty()) {
        return 0;
    }
    const Regex::Range group = matches.front().ranges[1];
    // A group that is not a whole number also gives 0, the same as no match.
    return TtsNumberText::wholeNumber(std::u16string_view(text16).substr(static_cast<std::size_t>(group.location),
                                          static_cast<std::size_t>(group.length)))
        .value_or(0);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Running while start <= size reads the last piece; find's npos is clamped to the size. Empty
    // pieces are dropped: "12::30" gives "12" and "30", and "" gives no pieces.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "3.5" or "-1,234.75": one point with digits on both sides.
bool hasDecimalPoint(const std::string& text)
{
    // Starting at 1 and stopping before the last character keeps both neighbours in range, so ".5"
    // and "5." have no decimal point. In "-1,234.75" the point at index 6 sits between '4' and
    // '7'.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '.' && isAsciiDigit(text[i - 1]) && isAsciiDigit(text[i + 1])) {
            return true;
        }
    }
    return false;
}

} // namespace sayAs
} // namespace

std::string SayAsInterpreter::interpret(
    const std::string& content, const std::string& interpretAs, const std::optional<std::string>& format)
{
    const std::string kind = sayAs::trimmedWhitespace(Platform::text::lowercased(interpretAs));
    const std::string text = sayAs::trimmedWhitespace(content);
    if (kind == "characters" || kind == "spell-out") {
        return interpretCharacters(text);
    }
    if (kind == "cardinal" || kind == "number") {
        return interpretCardinal(text);
    }
    if (kind == "ordinal") {
        return interpretOrdinal(text);
    }
    if (kind == "digits") {
        return interpretDigits(text);
    }
    if (kind == "date") {
        return interpretDate(text, format);
    }
    if (kind == "time") {
        return interpretTime(text);
    }
    if (kind == "telephone") {
        return interpretTelephone(text);
    }
    if (kind == "fraction") {
        return interpretFraction(text);
    }
    // Unlike the readers, an unknown kind returns the content with its surrounding whitespace.
    return content;
}

std::string SayAsInterpreter::interpretCharacters(const std::string& text)
{
    const std::u16string text16 = Platform::text::toUtf16(text);
    std::vector<std::string> characters;
    // Splits into grapheme clusters and joins them with spaces: "ABC" becomes "A B C".
    for (const std::u16string_view character : TtsCharacters::split(text16)) {
        characters.push_back(Platform::text::toUtf8(character));
    }
    return sayAs::joined(characters);
}

std::string SayAsInterpreter::numberCharacters(const std::string& text, bool keepMinus)
{
    const std::u16string text16 = Platform::text::toUtf16(text);
    std::u16string kept;
    for (const std::u16string_view character : TtsCharacters::split(text16)) {
        // Only characters whose first scalar is numeric are kept, so "1,234" becomes "1234"; with
        // keepMinus a "-" is kept wherever it stands.
        if (TtsCharacters::isNumber(character) || (keepMinus && character == u"-")) {
            kept += character;
        }
    }
    return Platform::text::toUtf8(kept);
}

std::string SayAsInterpreter::interpretCardinal(const std::string& text)
{
    // "3.5" is a decimal, not thirty-five: read its point and digits.
    if (sayAs::hasDecimalPoint(text)) {
        // The text may contain only one point; a second one is rejected below.
        const std::size_t point = text.find('.');
        const std::string whole = numberCharacters(text.substr(0, point), true);
        const std::string fraction = numberCharacters(text.substr(point + 1), false);
        const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(whole);
        // numberCharacters keeps any numeric character, but the fraction must be ASCII digits only
        // for digitsAsWords.
        const bool onlyDigits = fraction.find_first_not_of("0123456789") == std::string::npos;
        if (!value || !onlyDigits || text.find('.', point + 1) != std::string::npos) {
            return text;
        }
        const std::optional<std::string> words = TtsNumberText::spelled(*value);
        if (!words) {
            return text;
        }
        // Zero carries no sign once spelled, so "-0.5" needs "minus " added by hand; a nonzero
        // value keeps its sign through spelled.
        const std::string sign = *value == 0 && whole.starts_with('-') ? "minus " : "";
        // "3.14" becomes the spelling of 3, then " point ", then the digits 1 and 4 read one by
        // one.
        return sign + *words + " point " + TtsNumberText::digitsAsWords(fraction);
    }
    // Without a point, separators and letters are dropped: "1,234" is read as 1234.
    const std::string kept = numberCharacters(text, true);
    const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(kept);
    if (!value) {
        return text;
    }
    return TtsNumberText::spelled(*value).value_or(text);
}

std::string SayAsInterpreter::interpretOrdinal(const std::string& text)
{
    // No ordinal is written with a decimal point: "3.5" is left as written.
    if (sayAs::hasDecimalPoint(text)) {
        return text;
    }
    // The minus is not kept and letters are dropped, so "3rd" reads as 3 and becomes "third".
    const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(numberCharacters(text, false));
    return value ? ordinalWord(*value) : text;
}

std::string SayAsInterpreter::interpretDigits(const std::string& text)
{
    return TtsNumberText::digitsAsWords(text);
}

std::string SayAsInterpreter::interpretTelephone(const std::string& text)
{
    // Separators are dropped before the digits are read: "555-1234" is read as the digits of
    // "5551234".
    return interpretDigits(numberCharacters(text, false));
}

std::string SayAsInterpreter::cardinal(std::int64_t number)
{
    // Goes through the digit string so a negative number keeps its minus through numberCharacters.
    return interpretCardinal(std::to_string(number));
}

std::string SayAsInterpreter::ordinalWord(std::int64_t number)
{
    const auto& words = sayAs::ordinalWords();
    if (const auto found = words.find(number); found != words.end()) {
        return std::string(found->second);
    }
    const std::optional<std::string> spelled = TtsNumberText::spelled(number);
    if (!spelled) {
        // When the number cannot be spelled, the digits get "th", e.g. 22 would read "22th".
        return std::to_string(number) + "th";
    }
    return addOrdinalSuffix(*spelled, number);
}

std::string SayAsInterpreter::addOrdinalSuffix(const std::string& words, std::int64_t number)
{
    struct Ending {
        std::string_view ending;
        std::string_view replacement;
    };
    // 12 needs this check: its last digit maps to "two", which "twelve" does not end with, so the
    // general rule would give "twelveth". With it, 112 ends in "twelfth".
    const std::int64_t lastTwo = number % 100;
    if (lastTwo == 11 || lastTwo == 12 || lastTwo == 13) {
        for (const Ending teen :
            { Ending { "eleven", "eleventh" }, Ending { "twelve", "twelfth" }, Ending { "thirteen", "thirteenth" } }) {
            if (sayAs::endsWith(words, teen.ending)) {
                return sayAs::replacedEnding(words, teen.ending, teen.replacement);
            }
        }
    }
    // By last digit: 30 spelled "thirty" becomes "thirtieth", and a spelling ending in "one" gets
    // "first". 4, 6 and 7 just take "th"; 100 ends in "hundred", not "y", and becomes "hundredth".
    static const std::map<std::int64_t, Ending> endings { { 0, { "y", "ieth" } }, { 1, { "one", "first" } },
        { 2, { "two", "second" } }, { 3, { "three", "third" } }, { 5, { "five", "fifth" } },
        { 8, { "eight", "eighth" } }, { 9, { "nine", "ninth" } } };
    if (const auto found = endings.find(number % 10);
        found != endings.end() && sayAs::endsWith(words, found->second.ending)) {
        return sayAs::replacedEnding(words, found->second.ending, found->second.replacement);
    }
    return words + "th";
}

std::vector<std::int64_t> SayAsInterpreter::extractDateComponents(const std::string& text)
{
    const std::u16string text16 = Platform::text::toUtf16(text);
    std::vector<std::int64_t> components;
    // "2024-03-15" gives the components 2024, 3 and 15.
    for (const Platform::text::Regex::Match& match : sayAs::digitPattern().matches(text16)) {
        const auto [location, length] = match.range();
        const auto value = TtsNumberText::wholeNumber(
            std::u16string_view(text16).substr(static_cast<std::size_t>(location), static_cast<std::size_t>(length)));
        if (value) {
            components.push_back(*value);
        }
    }
    return components;
}

std::string SayAsInterpreter::interpretDate(const std::string& text, const std::optional<std::string>& format)
{
    const std::vector<std::int64_t> components = extractDateComponents(text);
    if (components.empty()) {
        return text;
    }
    // Without a format the date is read as month, day, year; the format is lowercased before
    // lookup.
    const std::string reading = formatDate(components, format ? Platform::text::lowercased(*format) : "mdy");
    // An empty reading means the components did not fit the format, so the date stays as written.
    return reading.empty() ? text : reading;
}

std::string SayAsInterpreter::formatDate(const std::vector<std::int64_t>& components, const std::string& format)
{
    // Which component is the month, the day and the year in each format, in
    // reading order; -1 where a format has none.
    struct Layout {
        std::size_t needed;
        std::vector<char> order; // 'm', 'd', 'y'
        std::vector<std::size_t> index;
    };
    // Components are used in the order they are written: with "dmy", "15/03/2024" reads the
    // ordinal of 15, "March", then the year 2024.
    static const std::map<std::string, Layout> layouts { { "mdy", { 3, { 'm', 'd', 'y' }, { 0, 1, 2 } } },
        { "dmy", { 3, { 'd', 'm', 'y' }, { 0, 1, 2 } } }, { "ymd", { 3, { 'y', 'm', 'd' }, { 0, 1, 2 } } },
        { "md", { 2, { 'm', 'd' }, { 0, 1 } } }, { "dm", { 2, { 'd', 'm' }, { 0, 1 } } },
        { "y", { 1, { 'y' }, { 0 } } }, { "m", { 1, { 'm' }, { 0 } } }, { "d", { 1, { 'd' }, { 0 } } } };
    const auto found = layouts.find(format);
    // An unknown format falls back to month, day, year.
    const Layout& layout = found != layouts.end() ? found->second : layouts.at("mdy");
    // Too few components leave the date unread; extra ones are ignored, so "mdy" over four numbers
    // uses the first three.
    if (components.size() < layout.needed) {
        return {};
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < layout.order.size(); ++i) {
        const std::int64_t value = components[layout.index[i]];
        switch (layout.order[i]) {
        case 'm':
            // A month outside 1 to 12 rejects the whole date.
            if (value < 1 || value > 12) {
                return {};
            }
            words.emplace_back(sayAs::monthNames()[static_cast<std::size_t>(value)]);
            break;
        case 'd':
            // The day is not range-checked: 45 reads as the ordinal of 45.
            words.push_back(ordinalWord(value));
            break;
        default:
            words.push_back(interpretYear(value));
        }
    }
    return sayAs::joined(words);
}

std::string SayAsInterpreter::interpretYear(std::int64_t year)
{
    // Only four-digit years are read in pairs; 999 and 10000 are read as plain numbers.
    if (year < 1000 || year > 9999) {
        return cardinal(year);
    }
    // 1984 splits into 19 and 84, read as two cardinals.
    const std::int64_t high = year / 100;
    const std::int64_t low = year % 100;
    if (low == 0) {
        // 1900 reads as the cardinal of 19 with " hundred"; 2000 is "two thousand".
        return year == 2000 ? "two thousand" : cardinal(high) + " hundred";
    }
    // 2001 to 2009 read as "two thousand" and the last digit: 2005 is "two thousand" plus the
    // cardinal of 5.
    if (year >= 2001 && year <= 2009) {
        return "two thousand " + cardinal(low);
    }
    // A low part under 10 gets "oh": 1905 is 19 " oh " 5, while 2010 is 20 " " 10.
    return cardinal(high) + (low >= 10 ? " " : " oh ") + cardinal(low);
}

std::string SayAsInterpreter::interpretTime(const std::string& text)
{
    // Quote marks are checked first, so "1'30\"" is a duration even if it also holds a colon.
    if (text.find('\'') != std::string::npos || text.find('"') != std::string::npos) {
        return interpretDuration(text);
    }
    if (text.find(':') != std::string::npos) {
        return interpretClockTime(text);
    }
    return text;
}

std::string SayAsInterpreter::interpretDuration(const std::string& text)
{
    const std::int64_t minutes = sayAs::firstNumber(sayAs::minutePattern(), text);
    const std::int64_t seconds = sayAs::firstNumber(sayAs::secondPattern(), text);
    std::vector<std::string> pieces;
    // Zero parts are left out; when both are zero or missing the text stays as written. 2'30"
    // reads as the cardinal of 2 with " minutes", then the cardinal of 30 with " seconds".
    if (minutes >= 1) {
        pieces.push_back(cardinal(minutes) + (minutes == 1 ? " minute" : " minutes"));
    }
    if (seconds > 0) {
        pieces.push_back(cardinal(seconds) + (seconds == 1 ? " second" : " seconds"));
    }
    return pieces.empty() ? text : sayAs::joined(pieces);
}

std::string SayAsInterpreter::interpretClockTime(const std::string& text)
{
    std::vector<std::int64_t> numbers;
    for (const std::string& piece : sayAs::split(text, ':')) {
        // Pieces that are not whole numbers are skipped rather than rejecting the time.
        if (const auto value = TtsNumberText::wholeNumber(sayAs::trimmedWhitespace(piece))) {
            numbers.push_back(*value);
        }
    }
    if (numbers.size() < 2) {
        return text;
    }
    // Only hour and minute are read; a seconds field is ignored, and neither is range-checked.
    const std::int64_t hour = numbers[0];
    const std::int64_t minute = numbers[1];
    if (minute == 0) {
        return cardinal(hour) + " o'clock";
    }
    // "9:05" reads as 9 " oh " 5, and "9:00" as the cardinal of 9 with " o'clock".
    return cardinal(hour) + (minute >= 10 ? " " : " oh ") + cardinal(minute);
}

std::string SayAsInterpreter::interpretFraction(const std::string& text)
{
    std::string spaced = text;
    // '+' counts as a space, so "1+1/2" is read like "1 1/2", as the cardinal of 1, " and ", then
    // "one half".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    const std::vector<std::string> pieces = sayAs::split(spaced, ' ');
    if (pieces.size() == 2) {
        const std::optional<std::int64_t> whole = TtsNumberText::wholeNumber(pieces[0]);
        if (const std::optional<std::string> fraction = parseFractionPart(pieces[1]); whole && fraction) {
            return cardinal(*whole) + " and " + *fraction;
        }
    }
    // Anything that is not a whole number and a fraction is tried as a bare fraction.
    return parseFractionPart(text).value_or(text);
}

std::optional<std::string> SayAsInterpreter::parseFractionPart(const std::string& text)
{
    // split drops empty pieces, so there must be exactly two non-empty pieces around the slash.
    const std::vector<std::string> pieces = sayAs::split(text, '/');
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> numerator = TtsNumberText::wholeNumber(sayAs::trimmedWhitespace(pieces[0]));
    const std::optional<std::int64_t> denominator = TtsNumberText::wholeNumber(sayAs::trimmedWhitespace(pieces[1]));
    // A denominator below 1 leaves the text as written.
    if (!numerator || !denominator || *denominator < 1) {
        return std::nullopt;
    }
    return spellFraction(*numerator, *denominator);
}

std::string SayAsInterpreter::spellFraction(std::int64_t numerator, std::int64_t denominator)
{
    if (denominator == 2) {
        // 2 and 4 read as halves and quarters: 3/4 is the cardinal of 3 with " quarters".
        return numerator == 1 ? "one half" : cardinal(numerator) + " halves";
    }
    if (denominator == 4) {
        return numerator == 1 ? "one quarter" : cardinal(numerator) + " quarters";
    }
    if (numerator == 1) {
        return cardinal(1) + " " + ordinalWord(denominator);
    }
    // Other denominators use the ordinal with "s": 5/8 is the cardinal of 5, a space, then
    // "eighths".
    return cardinal(numerator) + " " + ordinalWord(denominator) + "s";
}

} // namespace Murmuro
