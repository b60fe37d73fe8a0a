/*
 * Rewrites percentages, ordinals, decades and quarter or half-year labels into forms that are read
 * aloud. Each step passes one lazily compiled static pattern to TtsTrackedText::rewriteMatches,
 * with a callback that returns the replacement or nullopt to leave the match as written.
 */
#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/SayAsInterpreter.h"
#include "Murmuro/tts-text/TtsNumberText.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Utf16Conversion.h"

namespace Murmuro {

namespace {
namespace numberForms {

using Platform::text::Regex;
using Platform::text::toUtf16;
using Platform::text::toUtf8;

const Regex& percentPattern()
{
    // At most one whitespace character may stand between the number and the sign, and the number
    // stays as digits, so "12.5 %" becomes "12.5 percent".
    static const Regex pattern(u"\\b(\\d+(?:\\.\\d+)?)\\s?%");
    return pattern;
}

const Regex& ordinalPattern()
{
    static const Regex pattern(u"\\b\\d+(?:st|nd|rd|th)\\b", Regex::caseInsensitive);
    return pattern;
}

// Decades only: "1990s", "1990's", "2000s", "90s", "'90s". "10s" is left
// alone, as it is more often ten seconds than the 1910s.
const Regex& decadePattern()
{
    // The lookbehind stops a decade from starting inside a word or after a second apostrophe. A
    // leading apostrophe and the "s" are part of the match and are replaced with it, but only the
    // digits of group 1 are read. The four-digit forms cover 1110 to 1990 and 2000 to 2990, in
    // steps of ten.
    static const Regex pattern(u"(?<![\\w'])'?(1[1-9]\\d0|2\\d\\d0|[2-9]0)'?s\\b");
    return pattern;
}

const Regex& quarterPattern()
{
    static const Regex pattern(u"\\b(Q[1-4]|H[12])\\b");
    return pattern;
}

// "ninety" becomes "nineties", "hundred" "hundreds".
std::string pluralNumberWord(std::string words)
{
    if (words.ends_with('y')) {
        words.pop_back();
        return words + "ies";
    }
    return words + "s";
}

std::optional<std::u16string> readDecade(std::u16string_view digits)
{
    const std::optional<std::int64_t> value = TtsNumberText::wholeNumber(digits);
    if (!value) {
        return std::nullopt;
    }
    // A year's reading: "nineteen ninety", "two thousand", "twenty ten".
    const std::string reading = digits.size() == 4
        ? SayAsInterpreter::interpret(toUtf8(digits), "date", std::string("y"))
        : TtsNumberText::spelled(*value).value_or(toUtf8(digits));
    return toUtf16(pluralNumberWord(reading));
}

} // namespace numberForms
} // namespace

void TtsTextPreprocessor::processPercentages(TtsTrackedText& text)
{
    text.rewriteMatches(numberForms::percentPattern(), [&](const Platform::text::Regex::Match& match) {
        return std::optional(std::u16string(text.slice(match.ranges[1])) + u" percent");
    });
}

void TtsTextPreprocessor::processOrdinals(TtsTrackedText& text)
{
    text.rewriteMatches(numberForms::ordinalPattern(), [&](const Platform::text::Regex::Match& match) {
        const std::string written = Platform::text::toUtf8(text.slice(match.range()));
        const std::string reading = SayAsInterpreter::interpret(written, "ordinal", std::nullopt);
        // When the interpreter hands back the text unchanged, nullopt leaves the match alone
        // instead of rewriting it with identical text.
        return reading == written ? std::nullopt : std::optional(Platform::text::toUtf16(reading));
    });
}

void TtsTextPreprocessor::processDecades(TtsTrackedText& text)
{
    text.rewriteMatches(numberForms::decadePattern(), [&](const Platform::text::Regex::Match& match) {
        return numberForms::readDecade(text.slice(match.ranges[1]));
    });
}

void TtsTextPreprocessor::processQuarters(TtsTrackedText& text)
{
    text.rewriteMatches(numberForms::quarterPattern(), [&](const Platform::text::Regex::Match& match) {
        const std::u16string_view written = text.slice(match.range());
        // "Q3" becomes "Q 3" and "H1" becomes "H 1", so the letter and its digit are read apart.
        return std::optional(std::u16string(written.substr(0, 1)) + u" " + std::u16string(written.substr(1)));
    });
}

} // namespace Murmuro
