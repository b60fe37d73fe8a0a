/*
 * Formats a time point as a time of day using an ICU medium time format that is built once in the
 * constructor. When ICU gives no format, or gives an empty or bogus text, it falls back to a fixed
 * UTC "hh:mm:ss" text.
 */
#include "Corvale/shell/TimeOfDayFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <ctime>

namespace Corvale {

// Holds the ICU format. It is null when ICU could not create one, and format() checks for that on
// every call.
struct TimeOfDayFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

namespace {

QString utcTimeOfDay(std::chrono::system_clock::time_point time)
{
    // Flooring to whole seconds makes 14:05:31.999 read 14:05:31 instead of rounding up.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts {};
    // gmtime_r returns null when the seconds cannot be broken down, and the caller then gets an
    // empty string.
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    return QStringLiteral("%1:%2:%3")
        .arg(parts.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(parts.tm_min, 2, 10, QLatin1Char('0'))
        .arg(parts.tm_sec, 2, 10, QLatin1Char('0'));
}

} // namespace

TimeOfDayFormatter::TimeOfDayFormatter(
    const std::optional<std::string>& localeIdentifier, const std::optional<std::string>& timeZoneID)
    : impl_(std::make_unique<Impl>())
{
    // Without an identifier the process's default locale is read here, once, so later changes to
    // the default do not reach this formatter.
    const icu::Locale locale = localeIdentifier ? icu::Locale(localeIdentifier->c_str()) : icu::Locale::getDefault();
    impl_->format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    // The format takes ownership of the created zone. Without a zone ID the format keeps ICU's
    // default zone.
    if (impl_->format && timeZoneID) {
        impl_->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID)));
    }
}

TimeOfDayFormatter::~TimeOfDayFormatter() = default;

QString TimeOfDayFormatter::format(std::chrono::system_clock::time_point time) const
{
    if (!impl_->format) {
        return utcTimeOfDay(time);
    }
    // UDate counts milliseconds since 1970.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    impl_->format->format(static_cast<UDate>(milliseconds), text);
    // A bogus or empty result falls back to the UTC text, so the caller always gets a time.
    if (text.isBogus() || text.isEmpty()) {
        return utcTimeOfDay(time);
    }
    // UnicodeString holds UTF-16 code units, the same layout as QChar, so the buffer is copied by
    // length with no conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace Corvale
