/*
 * Formats a moment as a short date in ICU's default locale and the calendar's time zone, using the
 * skeleton "yMMdd". When ICU cannot build a formatter, or its output is bogus or empty, Qt writes
 * "yyyy-MM-dd" in the same zone instead. If Qt does not know that zone, the fallback uses UTC.
 */
#include "Corvale/library-ui/ShortDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace Corvale {

namespace {

QString shortDateText(const icu::UnicodeString& text)
{
    // UnicodeString stores UTF-16, so its buffer maps to QChar unit for unit. The length bounds
    // the copy, so no terminator is needed.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString ShortDate::text(std::chrono::system_clock::time_point date, const Platform::LocalCalendar& calendar)
{
    // Flooring makes moments before the epoch round to the earlier millisecond, matching the
    // millisecond UDate count.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMdd"), icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && format) {
        // The format takes ownership of the zone that createTimeZone returns.
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneID())));
        icu::UnicodeString text;
        format->format(static_cast<UDate>(milliseconds), text);
        if (!text.isBogus() && !text.isEmpty()) {
            return shortDateText(text);
        }
    }
    // The fallback sees the same zone id, so both paths name the same local day.
    const QTimeZone zone(QByteArray::fromStdString(calendar.timeZoneID()));
    return QDateTime::fromMSecsSinceEpoch(milliseconds, zone.isValid() ? zone : QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace Corvale
