/*
 * Rewrites currency amounts, clock times, decimals and remaining whole numbers into the words a
 * speech engine reads. Each step pairs a lazily compiled static pattern with a reader that turns
 * the matched text into words, or returns nullopt to leave it, and most steps apply this through
 * TtsTrackedText::rewriteMatches. The decimal step walks its matches itself, back to front, so it
 * can add a space before a letter that directly follows the number and record that space in
 * insertedUnitSpaces, where the unit step looks for it. The string overloads run a step on a fresh
 * TtsTrackedText and return plain UTF-8.
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsCharacters.h"
#include "Murmuro/tts-text/TtsNumberText.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Utf16Conversion.h"

namespace Murmuro {

namespace {
namespace numberSteps {

using Platform::text::Regex;
using Platform::text::toUtf16;
using Platform::text::toUtf8;

struct Currency {
    std::string unit;
    std::string minorUnit;
};

// "£" and "€" are each a single UTF-16 unit, so the first unit of a match is the whole symbol. The
// names are singular and are pluralized where needed.
std::optional<Currency> currency(char16_t symbol)
{
    switch (symbol) {
    case u'$':
        return Currency { "dollar", "cent" };
    case u'£':
        return Currency { "pound", "pence" };
    case u'€':
        return Currency { "euro", "cent" };
    default:
        return std::nullopt;
    }
}

// "$2.5M" and "$300K" are scale words written as one letter; without their
// own alternative the amount would end at the point and "$2" be read apart.
const Regex& currencyPattern()
{
    // The alternatives are tried in order at each position. "$2.5M" takes the first one. "$1.5
    // million" takes the second, whose scale words repeat, so "$2 hundred thousand" is one match.
    static const Regex pattern(
        u"[\\$£€]\\d+(?:\\.\\d+)?[KMBkmb]\\b|"
        u"[\\$£€]\\d+(?:\\.\\d+)?(?:\\ hundred|\\ thousand|\\ (?:[bm]|tr)illion)*\\b|[\\$£€]\\d+\\.\\d\\d?\\b");
    return pattern;
}

const Regex& timePattern()
{
    // Two-digit hours need "1[0-2]". "14:00" and "09:15" never match, because no \b can fall
    // between their two hour digits.
    static const Regex pattern(u"\\b(?:[1-9]|1[0-2]):[0-5]\\d\\b");
    return pattern;
}

// A sentence or clause may end right after a decimal ("is 3.5."), but a point
// before another digit makes a version number ("1.5.3"), not a decimal.
const Regex& decimalPattern()
{
    static const Regex pattern(u"\\b\\d*\\.\\d+(?=\\s|[a-zA-Z]|$|\\.(?!\\d)|[,;:!?)\"'])");
    return pattern;
}

const Regex& wholeNumberPattern()
{
    static const Regex pattern(u"\\b\\d+\\b");
    return pattern;
}

std::string spelledOr(std::int64_t value, std::u16string_view fallback)
{
    return TtsNumberText::spelled(value).value_or(toUtf8(fallback));
}

std::string amountUnit(const std::string& unit, bool plural)
{
    return plural ? TtsTextPreprocessor::pluralize(unit) : unit;
}

// "$1.5 million" and "$1.505": a decimal amount of the major unit, read with
// its digits after the point and in the plural.
std::string decimalAmount(
    const std::string& majorWords, std::u16string_view fraction, std::u16string_view scaleWords, const Currency& names)
{
    std::string words = majorWords;
    if (!fraction.empty()) {
        words += " point " + TtsNumberText::digitsAsWords(toUtf8(fraction));
    }
    return words + toUtf8(scaleWords) + " " + amountUnit(names.unit, true);
}

// One digit after the point is tens of the minor unit: "$1.5" is fifty cents.
std::optional<std::int64_t> minorAmount(std::u16string_view fraction)
{
    const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(fraction);
    if (!value) {
        return std::nullopt;
    }
    return fraction.size() == 1 ? *value * 10 : *value;
}

std::u16string_view scaleLetterWord(char16_t letter)
{
    switch (letter) {
    case u'K':
    case u'k':
        return u" thousand";
    case u'M':
    case u'm':
        return u" million";
    case u'B':
    case u'b':
        return u" billion";
    default:
        return {};
    }
}

struct ScaledAmount {
    std::u16string_view amount;
    // With a leading space each: " million", " hundred thousand".
    std::u16string_view scaleWords;
};

// The amount after the currency symbol and the scale words or letter behind it.
ScaledAmount splitScale(std::u16string_view rest)
{
    // A space means scale words follow: "1.5 million" splits into "1.5" and " million", keeping
    // the leading space that decimalAmount appends directly. Without a space, a trailing K, M or B
    // is swapped for its word, while "300" ends in no scale letter and stays whole.
    if (const std::size_t space = rest.find(u' '); space != std::u16string_view::npos) {
        return { rest.substr(0, space), rest.substr(space) };
    }
    const std::u16string_view letterWord = rest.empty() ? std::u16string_view() : scaleLetterWord(rest.back());
    if (!letterWord.empty()) {
        return { rest.substr(0, rest.size() - 1), letterWord };
    }
    return { rest, {} };
}

std::optional<std::u16string> readCurrency(std::u16string_view match)
{
    const std::optional<Currency> names = currency(match.front());
    if (!names) {
        return std::nullopt;
    }
    // For "$2.5M", splitScale gives "2.5" and " million", the major part is 2 and the fraction is
    // "5". The scale words then send the amount to decimalAmount.
    const auto [amount, scaleWords] = splitScale(match.substr(1));
    const std::size_t point = amount.find(u'.');
    const std::u16string_view majorText = amount.substr(0, point);
    const std::u16string_view fraction
        = point == std::u16string_view::npos ? std::u16string_view() : amount.substr(point + 1);
    const std::optional<std::int64_t> major = TtsNumberText::wholeNumber(majorText);
    if (!major) {
        return std::nullopt;
    }
    const std::string majorWords = spelledOr(*major, majorText);
    const bool fractionReads = TtsNumberText::wholeNumber(fraction).has_value();
    // Scale words, or three or more readable fraction digits as in "$1.505", read the amount as
    // one decimal of the major unit. Anything else becomes whole units plus minor units.
    if (!scaleWords.empty() || (fractionReads && fraction.size() > 2)) {
        return toUtf16(decimalAmount(majorWords, fractionReads ? fraction : std::u16string_view(), scaleWords, *names));
    }
    // "$1.05" gives one dollar and five cents, with the numbers spelled by TtsNumberText. "$2.00"
    // has zero minor units and ends after "dollars". Only a major amount of exactly 1 keeps the
    // unit singular.
    std::string words = majorWords + " " + amountUnit(names->unit, *major != 1);
    const std::int64_t minor = minorAmount(fraction).value_or(0);
    if (minor != 0) {
        words += " and " + spelledOr(minor, toUtf16(std::to_string(minor))) + " "
            + amountUnit(names->minorUnit, minor != 1);
    }
    return toUtf16(words);
}

std::optional<std::u16string> readClockTime(std::u16string_view match)
{
    const std::size_t colon = match.find(u':');
    const std::optional<std::int64_t> hour = TtsNumberText::wholeNumber(match.substr(0, colon));
    const std::optional<std::int64_t> minute = TtsNumberText::wholeNumber(match.substr(colon + 1));
    if (!hour || !minute) {
        return std::nullopt;
    }
    const std::string hourText = std::to_string(*hour);
    // "3:00" reads "3 o'clock" and "3:05" reads "3 oh 5"; the hour and minute stay as digits here.
    if (*minute == 0) {
        return toUtf16(hourText + " o'clock");
    }
    return toUtf16(hourText + (*minute < 10 ? " oh " : " ") + std::to_string(*minute));
}

std::optional<std::u16string> readDecimal(std::u16string_view match)
{
    const std::size_t point = match.find(u'.');
    const std::u16string_view whole = match.substr(0, point);
    const std::u16string_view fraction = match.substr(point + 1);
    if (fraction.find(u'.') != std::u16string_view::npos) {
        return std::nullopt;
    }
    std::string words;
    // A missing whole part, as in ".5", leaves the words empty, and a whole part that does not
    // parse stays as its digits.
    if (!whole.empty()) {
        const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(whole);
        words = value ? spelledOr(*value, whole) : toUtf8(whole);
    }
    return toUtf16(words + " point " + TtsNumberText::digitsAsWords(toUtf8(fraction)));
}

} // namespace numberSteps
} // namespace

void TtsTextPreprocessor::processCurrencies(TtsTrackedText& text)
{
    text.rewriteMatches(numberSteps::currencyPattern(), [&](const Platform::text::Regex::Match& match) {
        return numberSteps::readCurrency(text.slice(match.range()));
    });
}

void TtsTextPreprocessor::processTimes(TtsTrackedText& text)
{
    text.rewriteMatches(numberSteps::timePattern(), [&](const Platform::text::Regex::Match& match) {
        return numberSteps::readClockTime(text.slice(match.range()));
    });
}

void TtsTextPreprocessor::processDecimalNumbers(TtsTrackedText& text)
{
    // Matches are replaced from the last to the first, so each replacement, which changes the
    // text's length, leaves the ranges of the matches still to do where they were found.
    const std::vector<Platform::text::Regex::Match> matches = numberSteps::decimalPattern().matches(text.text);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const auto [location, length] = match->range();
        std::optional<std::u16string> words = numberSteps::readDecimal(text.slice(match->range()));
        if (!words) {
            continue;
        }
        const std::u16string_view after
            = std::u16string_view(text.text).substr(static_cast<std::size_t>(location + length));
        // When TtsCharacters::isLetter accepts the text right after the match, as in "2.5m", a
        // space is appended. The recorded index is that space, the last unit of the replacement,
        // and replaceNumberWordUnits accepts an ambiguous abbreviation such as "m" after number
        // words only at such a space.
        const bool letterFollows = !after.empty() && TtsCharacters::isLetter(after);
        if (letterFollows) {
            *words += u' ';
        }
        text.replace(location, length, *words);
        if (letterFollows) {
            text.insertedUnitSpaces.push_back(location + static_cast<std::int32_t>(words->size()) - 1);
        }
    }
}

void TtsTextPreprocessor::spellOutWholeNumbers(TtsTrackedText& text)
{
    // \b\d+\b also matches each digit run in "3.5" or "3:30", so any such form still in the text
    // here is spelled piece by piece. A number that fails to parse or has no spelling stays as
    // digits.
    text.rewriteMatches(numberSteps::wholeNumberPattern(),
        [&](const Platform::text::Regex::Match& match) -> std::optional<std::u16string> {
            const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(text.slice(match.range()));
            if (!value) {
                return std::nullopt;
            }
            const std::optional<std::string> words = TtsNumberText::spelled(*value);
            return words ? std::optional(Platform::text::toUtf16(*words)) : std::nullopt;
        });
}

std::string TtsTextPreprocessor::processCurrencies(const std::string& text)
{
    // The string forms start from fresh tracking state, run the tracked step and return only the
    // rewritten text as UTF-8.
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processCurrencies(tracked);
    return Platform::text::toUtf8(tracked.text);
}

std::string TtsTextPreprocessor::processTimes(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processTimes(tracked);
    return Platform::text::toUtf8(tracked.text);
}

std::string TtsTextPreprocessor::processDecimalNumbers(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    processDecimalNumbers(tracked);
    return Platform::text::toUtf8(tracked.text);
}

std::string TtsTextPreprocessor::spellOutWholeNumbers(const std::string& text)
{
    TtsTrackedText tracked { Platform::text::toUtf16(text), {}, {} };
    spellOutWholeNumbers(tracked);
    return Platform::text::toUtf8(tracked.text);
}

} // namespace Murmuro
