#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/SSMLProcessor.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Regex.h"
#include "Platform/text/Utf16Conversion.h"

#include <algorithm>

namespace Murmuro {

namespace {
namespace pipeline {

using Platform::text::Regex;

// A match never starts inside a run of digits: a start there fails the same
// way the run's first digit did, and retrying every digit of a long run made
// the search quadratic.
const Regex& thousandsPattern()
{
    static const Regex pattern(u"(?<!\\d)\\d+(?:,\\d+)+");
    return pattern;
}

const Regex& rangePattern()
{
    static const Regex pattern(u"([\\$£€]?(?<!\\d)\\d+)-([\\$£€]?\\d+)");
    return pattern;
}

} // namespace pipeline
} // namespace

TtsPreprocessingResult TtsTextPreprocessor::preprocessDetailed(const std::string& text)
{
    SSMLProcessor::LocatedResult ssml = SSMLProcessor::processLocated(foldQuotes(Platform::text::toUtf16(text)));
    TtsTrackedText tracked { std::move(ssml.text), std::move(ssml.contentStarts), {}, std::move(ssml.contentEnds) };
    removeThousandsSeparators(tracked);
    readNumberRanges(tracked);
    processCurrencies(tracked);
    processDayTimes(tracked);
    processTimes(tracked);
    processPercentages(tracked);
    processDecimalNumbers(tracked);
    // Before the units: "1990s" is no number of seconds, nor "1st" of anything.
    processOrdinals(tracked);
    processDecades(tracked);
    processQuarters(tracked);
    for (const UnitTable* units :
        { &weightUnits(), &volumeUnits(), &lengthUnits(), &temperatureUnits(), &timeUnits() }) {
        processUnits(tracked, *units);
    }
    processCommonAbbreviations(tracked);
    processAliasReplacement(tracked);
    spellOutWholeNumbers(tracked);
    TrackedSpans spans = processPhoneticReplacement(tracked);

    // Both kinds of override are addressed to the word they were written
    // for in the final text, counted as the chunker counts words: the steps
    // above change the number of words before it ("25" becomes "twenty-five").
    std::vector<TtsPhoneticOverride> ssmlOverrides = std::move(ssml.phoneticOverrides);
    locateOverrides(ssmlOverrides, tracked.text, tracked.wordStarts, tracked.wordEnds);
    locateOverrides(spans.overrides, tracked.text, spans.wordStarts, spans.wordEnds);
    return { Platform::text::toUtf8(tracked.text), mergePhoneticOverrides(ssmlOverrides, spans.overrides) };
}

std::u16string TtsTextPreprocessor::foldQuotes(std::u16string text)
{
    for (char16_t& c : text) {
        if (c == u'\u2018' || c == u'\u2019') {
            c = u'\'';
        } else if (c == u'\u201C' || c == u'\u201D') {
            c = u'"';
        }
    }
    return text;
}

void TtsTextPreprocessor::removeThousandsSeparators(TtsTrackedText& text)
{
    if (text.text.find(u',') == std::u16string::npos) {
        return;
    }
    text.rewriteMatches(pipeline::thousandsPattern(), [&](const Platform::text::Regex::Match& match) {
        std::u16string digits(text.slice(match.range()));
        std::erase(digits, u',');
        return std::optional(digits);
    });
}

void TtsTextPreprocessor::readNumberRanges(TtsTrackedText& text)
{
    text.rewriteMatches(pipeline::rangePattern(), [&](const Platform::text::Regex::Match& match) {
        return std::optional(
            std::u16string(text.slice(match.ranges[1])) + u" to " + std::u16string(text.slice(match.ranges[2])));
    });
}

std::vector<TtsPhoneticOverride> TtsTextPreprocessor::mergePhoneticOverrides(
    const std::vector<TtsPhoneticOverride>& ssmlOverrides, const std::vector<TtsPhoneticOverride>& markdownOverrides)
{
    if (ssmlOverrides.empty()) {
        return markdownOverrides;
    }
    if (markdownOverrides.empty()) {
        return ssmlOverrides;
    }
    std::vector<TtsPhoneticOverride> merged;
    merged.reserve(ssmlOverrides.size() + markdownOverrides.size());
    auto ssml = ssmlOverrides.begin();
    auto markdown = markdownOverrides.begin();
    while (ssml != ssmlOverrides.end() && markdown != markdownOverrides.end()) {
        merged.push_back(ssml->wordIndex <= markdown->wordIndex ? *ssml++ : *markdown++);
    }
    merged.insert(merged.end(), ssml, ssmlOverrides.end());
    merged.insert(merged.end(), markdown, markdownOverrides.end());
    return merged;
}

} // namespace Murmuro
