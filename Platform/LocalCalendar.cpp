#include "Platform/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>

namespace Platform {

struct LocalCalendar::Impl {
    std::unique_ptr<icu::TimeZone> zone;

    // A fresh calendar per operation: icu::Calendar is mutable and not
    // thread-safe, and the user's locale may change between calls.
    std::unique_ptr<icu::Calendar> calendarAt(UDate date) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(
            icu::Calendar::createInstance(zone->clone(), icu::Locale::getDefault(), status));
        if (U_FAILURE(status) || !calendar) {
            return nullptr;
        }
        calendar->setTime(date, status);
        return U_SUCCESS(status) ? std::move(calendar) : nullptr;
    }
};

namespace {

using Milliseconds = std::chrono::milliseconds;

// ICU counts whole milliseconds since 1970; the remainder below a millisecond
// is carried separately so that results keep the clock's precision.
struct SplitTime {
    UDate millis;
    std::chrono::system_clock::duration remainder;
};

SplitTime split(LocalCalendar::TimePoint time)
{
    const auto whole = std::chrono::floor<Milliseconds>(time.time_since_epoch());
    return { static_cast<UDate>(whole.count()), time.time_since_epoch() - whole };
}

std::optional<LocalCalendar::TimePoint> toTimePoint(UDate millis, std::chrono::system_clock::duration remainder)
{
    // system_clock holds about ±292 years around 1970 at nanosecond
    // resolution; anything beyond cannot be represented.
    constexpr double limit = 9.2e12;
    if (!std::isfinite(millis) || std::fabs(millis) > limit) {
        return std::nullopt;
    }
    return LocalCalendar::TimePoint(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(Milliseconds(static_cast<std::int64_t>(millis)))
        + remainder);
}

} // namespace

LocalCalendar::LocalCalendar(const std::string& timeZoneID)
    : impl_(std::make_unique<Impl>(Impl {
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID))) }))
{
}

LocalCalendar::LocalCalendar(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
LocalCalendar::~LocalCalendar() = default;
LocalCalendar::LocalCalendar(LocalCalendar&&) noexcept = default;
LocalCalendar& LocalCalendar::operator=(LocalCalendar&&) noexcept = default;

LocalCalendar LocalCalendar::current()
{
    return LocalCalendar(
        std::make_unique<Impl>(Impl { std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone()) }));
}

std::string LocalCalendar::timeZoneID() const
{
    icu::UnicodeString id;
    impl_->zone->getID(id);
    std::string text;
    return id.toUTF8String(text);
}

std::optional<LocalCalendar::TimePoint> LocalCalendar::startOfDay(TimePoint time) const
{
    auto calendar = impl_->calendarAt(split(time).millis);
    if (!calendar) {
        return std::nullopt;
    }
    // Some zones jump over midnight (the day starts at 01:00) or repeat it
    // (the day starts at the first of two midnights): resolve local midnight
    // to the day's first moment that exists.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int32_t dayOfYear = calendar->get(UCAL_DAY_OF_YEAR, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    calendar->clear();
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_DAY_OF_YEAR, dayOfYear);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return toTimePoint(start, {});
}

std::optional<LocalCalendar::TimePoint> LocalCalendar::addingDays(std::int32_t days, TimePoint time) const
{
    const SplitTime parts = split(time);
    auto calendar = impl_->calendarAt(parts.millis);
    if (!calendar) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, days, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return toTimePoint(moved, parts.remainder);
}

bool LocalCalendar::isDate(TimePoint time, TimePoint sameDayAs) const
{
    const auto first = startOfDay(time);
    return first && first == startOfDay(sameDayAs);
}

} // namespace Platform
