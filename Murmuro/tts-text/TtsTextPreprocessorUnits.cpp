/*
 * Turns a number followed by a unit abbreviation into the number and the unit's spoken name, both
 * after digits ("5kg" to "5 kilograms") and after spelled numbers ("two point five m"). For each
 * table entry, processUnits runs a digit pass and then a number-word pass through
 * TtsTrackedText::rewriteMatches, using regexes compiled once per abbreviation and cached behind a
 * mutex. Abbreviations that are also ordinary words need the number written against them: directly
 * after digits, or after number words only where insertedUnitSpaces records the space between
 * them. pluralize and singular pick the name's form.
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsNumberText.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/EscapedPattern.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace Murmuro {

namespace {
namespace unitSteps {

using Platform::text::Regex;
using Platform::text::toUtf16;
using Platform::text::toUtf8;

// "point" is among the words, so a decimal already spelled out, such as "two point five", forms
// one run.
constexpr std::array<std::u16string_view, 34> numberWords { u"zero", u"one", u"two", u"three", u"four", u"five", u"six",
    u"seven", u"eight", u"nine", u"ten", u"eleven", u"twelve", u"thirteen", u"fourteen", u"fifteen", u"sixteen",
    u"seventeen", u"eighteen", u"nineteen", u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy", u"eighty",
    u"ninety", u"hundred", u"thousand", u"million", u"billion", u"trillion", u"point" };

// Abbreviations that are also ordinary words or letters ("3 in the morning",
// "the 1990s", "25 C"): units only when written against their number.
bool isAmbiguous(const std::string& abbreviation)
{
    static const std::array<std::string_view, 9> ambiguous { "in", "s", "m", "h", "t", "l", "g", "C", "F" };
    return std::find(ambiguous.begin(), ambiguous.end(), abbreviation) != ambiguous.end();
}

struct UnitPatterns {
    Regex digits;
    Regex numberWords;
};

std::u16string numberWordAlternation()
{
    std::u16string alternation;
    for (const std::u16string_view word : numberWords) {
        if (!alternation.empty()) {
            alternation += u'|';
        }
        alternation += Platform::text::escapedPattern(word);
    }
    return alternation;
}

std::unique_ptr<const UnitPatterns> compilePatterns(const std::string& abbreviation)
{
    const std::u16string escaped = Platform::text::escapedPattern(toUtf16(abbreviation));
    const std::u16string words = numberWordAlternation();
    // Ambiguous abbreviations get no optional whitespace, so "3in" is inches but "3 in" is left
    // alone.
    const std::u16string spacing = isAmbiguous(abbreviation) ? u"" : u"\\s*";
    // The digits regex has no case-insensitive flag, so "5KG" does not match "kg". The number-word
    // regex has it, and its unit group is optional, so every run of number words matches and the
    // callback must check group 2.
    return std::make_unique<const UnitPatterns>(UnitPatterns {
        Regex(u"\\b(\\d+(?:\\.\\d+)?)" + spacing + escaped + u"\\b"),
        // The whole run of number words is taken once, without giving any
        // back, and the unit is looked for only after it: a run not followed
        // by the unit fails from each of its words alike, and retrying them
        // all made long runs quadratic.
        Regex(u"\\b((?:" + words + u")(?=\\s)(?:\\s+(?:" + words + u")(?=\\s))*+)(\\s+" + escaped + u"\\b)?",
            Regex::caseInsensitive),
    });
}

// Compiled once per abbreviation and kept for the process.
const UnitPatterns& patterns(const std::string& abbreviation)
{
    // The map is filled lazily under the mutex and entries are never erased, so the returned
    // reference stays valid after the lock is released.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const UnitPatterns>> compiled;
    const std::lock_guard lock(mutex);
    auto found = compiled.find(abbreviation);
    if (found == compiled.end()) {
        found = compiled.emplace(abbreviation, compilePatterns(abbreviation)).first;
    }
    return *found->second;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "lbs" and the temperatures are stored in the plural already.
std::string singular(const std::string& name)
{
    // "pounds" is the one name made singular by hand, and "degrees Celsius" becomes "degree
    // Celsius".
    if (name == "pounds") {
        return "pound";
    }
    if (name.starts_with("degrees ")) {
        return "degree " + name.substr(8);
    }
    return name;
}

std::string unitName(const std::string& name, bool plural)
{
    return plural ? TtsTextPreprocessor::pluralize(name) : singular(name);
}

bool isFourDigitNumber(std::u16string_view number)
{
    return number.size() == 4
        && std::all_of(number.begin(), number.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void replaceDigitUnits(TtsTrackedText& text, const std::string& abbreviation, const std::string& name)
{
    // A year's decade ("the 1990s") is never seconds.
    const bool skipYears = abbreviation == "s";
    // "5kg" becomes "5 kilograms" and "1 kg" becomes "1 kilogram", with the number kept as digits.
    // A number that does not parse takes the singular, since plural needs a parsed value other
    // than 1.0.
    text.rewriteMatches(patterns(abbreviation).digits, [&](const Regex::Match& match) -> std::optional<std::u16string> {
        const std::u16string_view number = text.slice(match.ranges[1]);
        if (skipYears && isFourDigitNumber(number)) {
            return std::nullopt;
        }
        const std::optional<double> value = TtsNumberText::floatingPointNumber(number);
        return std::u16string(number) + u" " + toUtf16(unitName(name, value && *value != 1.0));
    });
}

bool isInsertedUnitSpace(const TtsTrackedText& text, std::int32_t position)
{
    return std::find(text.insertedUnitSpaces.begin(), text.insertedUnitSpaces.end(), position)
        != text.insertedUnitSpaces.end();
}

// "one" or "One", but not the end of "twenty-one".
bool isOne(std::u16string_view text, const Regex::Range& words)
{
    const std::u16string_view number
        = text.substr(static_cast<std::size_t>(words.location), static_cast<std::size_t>(words.length));
    // In "twenty-one" the \b lets a run begin at "one", so the hyphen check keeps "twenty-one
    // meters" plural. A longer run such as "twenty one" never equals "one".
    const bool afterHyphen = words.location > 0 && text[static_cast<std::size_t>(words.location) - 1] == u'-';
    return (number == u"one" || number == u"One" || number == u"ONE") && !afterHyphen;
}

// Only a number that was written against these letters ("2.5m") makes an
// ambiguous abbreviation a unit, and then only in its own case, as after
// digits: "2.5G network" and "2.5M people" are not grams or meters.
bool isWrittenAgainstNumber(
    const TtsTrackedText& text, std::int32_t wordsEnd, std::int32_t unitStart, std::u16string_view abbreviation)
{
    // Requires exactly one unit between the run and the abbreviation, that unit a recorded space,
    // and the abbreviation in its own case.
    return unitStart == wordsEnd + 1 && isInsertedUnitSpace(text, wordsEnd)
        && std::u16string_view(text.text).substr(static_cast<std::size_t>(unitStart), abbreviation.size())
        == abbreviation;
}

void replaceNumberWordUnits(TtsTrackedText& text, const std::string& abbreviation, const std::string& name)
{
    const bool ambiguous = isAmbiguous(abbreviation);
    const std::u16string unit = toUtf16(abbreviation);
    text.rewriteMatches(
        patterns(abbreviation).numberWords, [&](const Regex::Match& match) -> std::optional<std::u16string> {
            // A negative location means the optional unit group took no part in the match, so the
            // run of number words is left as it is.
            if (match.ranges[2].location < 0) {
                return std::nullopt;
            }
            const Regex::Range words = match.ranges[1];
            const std::int32_t wordsEnd = words.location + words.length;
            // The unit group ends the whole match, so its start is the match end minus the
            // abbreviation's length.
            const std::int32_t unitStart
                = match.range().location + match.range().length - static_cast<std::int32_t>(unit.size());
            // "two point five m" from the decimal step passes. "three m" written with a space in
            // the source fails, because no space was recorded there.
            if (ambiguous && !isWrittenAgainstNumber(text, wordsEnd, unitStart, unit)) {
                return std::nullopt;
            }
            const std::u16string_view number = text.slice(words);
            return std::u16string(number) + u" " + toUtf16(unitName(name, !isOne(text.text, words)));
        });
}

} // namespace unitSteps
} // namespace

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::weightUnits()
{
    // The names are singular except "pounds" and the temperature names, which singular and
    // pluralize treat as plural already.
    static const UnitTable table { { "g", "gram" }, { "kg", "kilogram" }, { "mg", "milligram" }, { "lb", "pound" },
        { "lbs", "pounds" }, { "oz", "ounce" }, { "t", "ton" }, { "ton", "ton" } };
    return table;
}

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::volumeUnits()
{
    static const UnitTable table { { "ml", "milliliter" }, { "l", "liter" }, { "cl", "centiliter" },
        { "dl", "deciliter" }, { "fl oz", "fluid ounce" }, { "cup", "cup" }, { "pt", "pint" }, { "qt", "quart" },
        { "gal", "gallon" }, { "tsp", "teaspoon" }, { "tbsp", "tablespoon" } };
    return table;
}

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::lengthUnits()
{
    static const UnitTable table { { "mm", "millimeter" }, { "cm", "centimeter" }, { "m", "meter" },
        { "km", "kilometer" }, { "in", "inch" }, { "ft", "foot" }, { "yd", "yard" }, { "mi", "mile" } };
    return table;
}

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::temperatureUnits()
{
    static const UnitTable table { { "°C", "degrees Celsius" }, { "°F", "degrees Fahrenheit" },
        { "°K", "degrees Kelvin" }, { "C", "degrees Celsius" }, { "F", "degrees Fahrenheit" } };
    return table;
}

const TtsTextPreprocessor::UnitTable& TtsTextPreprocessor::timeUnits()
{
    static const UnitTable table { { "s", "second" }, { "sec", "second" }, { "min", "minute" }, { "hr", "hour" },
        { "h", "hour" } };
    return table;
}

std::string TtsTextPreprocessor::pluralize(const std::string& name)
{
    static const std::map<std::string, std::string> irregular { { "foot", "feet" }, { "pence", "pence" },
        { "pounds", "pounds" } };
    // "foot" becomes "feet", "pence" and "pounds" are already plural, and names starting with
    // "degrees " come back unchanged.
    if (const auto found = irregular.find(name); found != irregular.end()) {
        return found->second;
    }
    if (name.starts_with("degrees ")) {
        return name;
    }
    using unitSteps::endsWith;
    // "inch" becomes "inches". A consonant before a final "y" gives "ies", while a vowel before it
    // just adds "s". A final "f" or "fe" becomes "ves".
    if (endsWith(name, "s") || endsWith(name, "x") || endsWith(name, "ch") || endsWith(name, "sh")) {
        return name + "es";
    }
    if (endsWith(name, "y") && name.size() > 1) {
        const char before = name[name.size() - 2];
        const bool vowel = before == 'a' || before == 'e' || before == 'i' || before == 'o' || before == 'u';
        return vowel ? name + "s" : name.substr(0, name.size() - 1) + "ies";
    }
    if (endsWith(name, "f")) {
        return name.substr(0, name.size() - 1) + "ves";
    }
    if (endsWith(name, "fe")) {
        return name.substr(0, name.size() - 2) + "ves";
    }
    return name + "s";
}

void TtsTextPreprocessor::processUnits(TtsTrackedText& text, const UnitTable& units)
{
    for (const auto& [abbreviation, name] : units) {
        // For each abbreviation, digits are handled before number words. A digit replacement keeps
        // its digits, so the number-word pass does not see it again.
        unitSteps::replaceDigitUnits(text, abbreviation, name);
        unitSteps::replaceNumberWordUnits(text, abbreviation, name);
    }
}

std::string TtsTextPreprocessor::processUnits(const std::string& text, const UnitTable& units)
{
    // A fresh TtsTrackedText records no inserted unit spaces, so through this overload ambiguous
    // abbreviations after number words are left unchanged.
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processUnits(tracked, units);
    return Platform::text::toUtf8(tracked.text);
}

} // namespace Murmuro
