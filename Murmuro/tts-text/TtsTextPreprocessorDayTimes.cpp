#include "Murmuro/tts-text/TtsTextPreprocessor.h"

#include "Murmuro/tts-text/TtsNumberText.h"
#include "Murmuro/tts-text/TtsTrackedText.h"
#include "Platform/text/Utf16Conversion.h"

namespace Murmuro {

namespace {
namespace dayTimes {

using Platform::text::Regex;

// "3:30pm", "5 pm", "9 a.m", "11:05 PM". A period after the "m" is left in
// the text: it often ends the sentence too.
const Regex& meridiemPattern()
{
    static const Regex pattern(u"\\b(1[0-2]|0?[1-9])(?::([0-5]\\d))?\\s?([AaPp])\\.?[Mm]\\b");
    return pattern;
}

// "14:00", "23:59", "09:15", "0:30": hours a 12-hour clock does not write.
const Regex& twentyFourHourPattern()
{
    static const Regex pattern(u"\\b(1[3-9]|2[0-3]|0\\d):([0-5]\\d)\\b");
    return pattern;
}

// The hour and minute as the whole-number step will spell them, then the
// half of the day: "3 30 p m", "2 oh 5 a m", "5 p m".
std::u16string twelveHourReading(std::int64_t hour, std::int64_t minute, bool afternoon)
{
    std::string reading = std::to_string(hour);
    if (minute > 0) {
        reading += (minute < 10 ? " oh " : " ") + std::to_string(minute);
    }
    return Platform::text::toUtf16(reading + (afternoon ? " p m" : " a m"));
}

std::int64_t minuteOf(const TtsTrackedText& text, const Regex::Match& match)
{
    return TtsNumberText::wholeNumber(text.slice(match.ranges[2])).value_or(0);
}

} // namespace dayTimes
} // namespace

void TtsTextPreprocessor::processDayTimes(TtsTrackedText& text)
{
    text.rewriteMatches(dayTimes::meridiemPattern(), [&](const Platform::text::Regex::Match& match) {
        const std::int64_t hour = TtsNumberText::wholeNumber(text.slice(match.ranges[1])).value_or(0);
        const bool afternoon = text.slice(match.ranges[3]) == u"p" || text.slice(match.ranges[3]) == u"P";
        return std::optional(dayTimes::twelveHourReading(hour, dayTimes::minuteOf(text, match), afternoon));
    });
    text.rewriteMatches(dayTimes::twentyFourHourPattern(), [&](const Platform::text::Regex::Match& match) {
        const std::int64_t hour = TtsNumberText::wholeNumber(text.slice(match.ranges[1])).value_or(0);
        const std::int64_t twelveHour = hour % 12 == 0 ? 12 : hour % 12;
        return std::optional(dayTimes::twelveHourReading(twelveHour, dayTimes::minuteOf(text, match), hour >= 12));
    });
}

} // namespace Murmuro
