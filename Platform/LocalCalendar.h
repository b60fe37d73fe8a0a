#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Platform {

// Calendar-day arithmetic in one time zone, through ICU, for rules phrased in
// the user's local days ("7 calendar days ago", "today"). A day is a local
// calendar day, so across a daylight-saving change it lasts 23 or 25 hours.
// Immutable; safe to share between threads.
class LocalCalendar {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // The calendar of the user's locale in the zone `timeZoneID` (an IANA id
    // such as "Europe/Berlin"; an unknown id gives ICU's "Etc/Unknown", which
    // behaves as UTC).
    explicit LocalCalendar(const std::string& timeZoneID);
    ~LocalCalendar();
    LocalCalendar(LocalCalendar&&) noexcept;
    LocalCalendar& operator=(LocalCalendar&&) noexcept;

    // The system's zone as it is now (TZ, else /etc/localtime), looked up
    // afresh at every call so that a change of zone takes effect.
    static LocalCalendar current();

    std::string timeZoneID() const;

    // The first moment of the local day that contains `time`; none when the
    // calendar cannot form it.
    std::optional<TimePoint> startOfDay(TimePoint time) const;

    // `time` moved by `days` local calendar days, keeping its wall-clock time
    // where that time exists; none when the calendar cannot form the date.
    // Sub-millisecond precision is kept.
    std::optional<TimePoint> addingDays(std::int32_t days, TimePoint time) const;

    // Whether both moments fall on the same local calendar day.
    bool isDate(TimePoint time, TimePoint sameDayAs) const;

private:
    struct Impl;
    explicit LocalCalendar(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform
