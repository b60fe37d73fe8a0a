/*
 * Formats a moment with an ICU DateFormat built from a date style, the short time style, a locale
 * and an optional zone. If ICU yields no formatter or no text, the moment comes back instead as
 * UTC in strftime's "%Y-%m-%d %H:%M" form. The two public functions share dateShortTime and differ
 * only in the date style passed.
 */
#include "Platform/text/DateTimeFormatting.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace Platform::text {

namespace {

// Flooring to whole seconds rounds a moment before 1970 down, so -0.5 s gives 1969-12-31 23:59,
// not 1970-01-01 00:00. If gmtime_r fails the result is empty.
std::u16string utcForm(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts {};
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    char buffer[64];
    const std::size_t written = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &parts);
    // strftime writes ASCII, so each byte widens directly to one UTF-16 unit.
    return std::u16string(buffer, buffer + written);
}

std::u16string dateShortTime(icu::DateFormat::EStyle dateStyle, std::chrono::system_clock::time_point time,
    const std::optional<std::string>& localeIdentifier, const std::optional<std::string>& timeZoneID)
{
    const icu::Locale locale = localeIdentifier ? icu::Locale(localeIdentifier->c_str()) : icu::Locale::getDefault();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, locale));
    // createDateTimeInstance can return null; the UTC form is used then.
    if (!format) {
        return utcForm(time);
    }
    if (timeZoneID) {
        // adoptTimeZone takes ownership of the created zone, so it is freed with the formatter.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID)));
    }
    // UDate counts milliseconds since 1970; finer precision never shows.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    // Bogus or empty output falls back to the UTC form.
    if (text.isBogus() || text.isEmpty()) {
        return utcForm(time);
    }
    // ICU's UChar buffer is UTF-16 code units, read here as char16_t.
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<std::size_t>(text.length()));
}

} // namespace

std::u16string mediumDateShortTime(std::chrono::system_clock::time_point time,
    const std::optional<std::string>& localeIdentifier, const std::optional<std::string>& timeZoneID)
{
    return dateShortTime(icu::DateFormat::kMedium, time, localeIdentifier, timeZoneID);
}

std::u16string fullDateShortTime(std::chrono::system_clock::time_point time,
    const std::optional<std::string>& localeIdentifier, const std::optional<std::string>& timeZoneID)
{
    return dateShortTime(icu::DateFormat::kFull, time, localeIdentifier, timeZoneID);
}

} // namespace Platform::text
