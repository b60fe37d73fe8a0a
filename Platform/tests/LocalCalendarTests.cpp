/*
 * Checks LocalCalendar, which does calendar arithmetic in a named time zone. addingDays moves by
 * local days while keeping the wall-clock time, and returns nullopt when the result leaves the
 * clock's range. startOfDay finds the first instant of the local day, and isDate compares two
 * instants by their local date. Every instant is written in UTC through utc(), so the expectations
 * do not depend on the machine's zone.
 */
#include "Platform/LocalCalendar.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;
using Platform::LocalCalendar;

namespace {

// sys_days counts whole days since the epoch for the civil date, and the hours and minutes are
// then added on top in UTC.
LocalCalendar::TimePoint utc(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute);
}

} // namespace

TEST(LocalCalendar, AddingDaysKeepsTheWallClockTimeAcrossDaylightSavingChanges)
{
    struct Case {
        const char* zone;
        LocalCalendar::TimePoint from;
        int days;
        LocalCalendar::TimePoint expected;
    };
    const Case cases[] = {
        // Berlin: 12:00 CEST on 1 April is 12:00 CET on 25 March (167 hours).
        { "Europe/Berlin", utc(2026, 4, 1, 10), -7, utc(2026, 3, 25, 11) },
        // 12:00 CET on 28 October is 12:00 CEST on 21 October (169 hours).
        { "Europe/Berlin", utc(2026, 10, 28, 11), -7, utc(2026, 10, 21, 10) },
        { "Europe/Berlin", utc(2026, 3, 25, 11), 7, utc(2026, 4, 1, 10) },
        // Without a change, a day is 24 hours.
        { "Asia/Shanghai", utc(2026, 3, 1, 4), -7, utc(2026, 2, 22, 4) },
        { "UTC", utc(2024, 3, 1, 0), -1, utc(2024, 2, 29, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(LocalCalendar(c.zone).addingDays(c.days, c.from), c.expected);
    }
}

TEST(LocalCalendar, AddingDaysKeepsSubMillisecondPrecision)
{
    const auto from = utc(2026, 6, 15, 12) + microseconds(1234567);
    // The microsecond part must survive, and Berlin has no change within this summer week, so the
    // result is exactly seven 24-hour days earlier.
    EXPECT_EQ(LocalCalendar("Europe/Berlin").addingDays(-7, from), from - days(7));
}

TEST(LocalCalendar, ADateTheClockCannotHoldIsNone)
{
    // Seven days past a point three days before the maximum cannot be represented, and addingDays
    // reports this as nullopt instead of wrapping around.
    const auto last = LocalCalendar::TimePoint::max() - days(3);
    EXPECT_EQ(LocalCalendar("UTC").addingDays(7, last), std::nullopt);
    EXPECT_EQ(LocalCalendar("UTC").addingDays(-7, LocalCalendar::TimePoint::min() + days(3)), std::nullopt);
}

TEST(LocalCalendar, StartOfDayIsTheFirstMomentOfTheLocalDay)
{
    const LocalCalendar berlin("Europe/Berlin");
    // 29 March 2026 begins at 00:00 CET and is 23 hours long.
    const auto dayOfChange = berlin.startOfDay(utc(2026, 3, 29, 15, 45));
    // Local midnight under CET, which is UTC+1, falls at 23:00 UTC on the evening before.
    EXPECT_EQ(dayOfChange, utc(2026, 3, 28, 23));
    // The next day starts under CEST, UTC+2, at 22:00 UTC. Measured from 23:00 UTC the evening
    // before, that gives 23 hours.
    EXPECT_EQ(*berlin.startOfDay(utc(2026, 3, 30, 8)) - *dayOfChange, hours(23));
    // On the autumn change day, 23:30 UTC is already 00:30 of the next local day in CET, so that
    // day began at 23:00 UTC.
    EXPECT_EQ(berlin.startOfDay(utc(2026, 10, 25, 23, 30)), utc(2026, 10, 25, 23));

    // Wherever midnight is skipped, the day starts at its first existing moment.
    for (const char* zone : { "America/Santiago", "America/Havana", "Asia/Tehran", "Europe/Berlin" }) {
        SCOPED_TRACE(zone);
        const LocalCalendar calendar(zone);
        for (int day = 0; day < 366; ++day) {
            const auto noon = utc(2026, 1, 1, 12) + days(day);
            const auto start = calendar.startOfDay(noon);
            ASSERT_TRUE(start);
            // Together with the next line, this shows that start falls on noon's local date while
            // one millisecond earlier does not. So start is the first moment of the day even where
            // local midnight does not exist.
            EXPECT_TRUE(calendar.isDate(*start, noon));
            EXPECT_FALSE(calendar.isDate(*start - milliseconds(1), noon));
        }
    }
}

TEST(LocalCalendar, IsDateComparesLocalCalendarDays)
{
    const LocalCalendar shanghai("Asia/Shanghai");
    // 00:30 and 23:30 local on either side of midnight, both on 9 May in UTC.
    EXPECT_FALSE(shanghai.isDate(utc(2026, 5, 9, 16, 30), utc(2026, 5, 9, 15, 30)));
    // At UTC+8, 15:59 UTC on the next day is 23:59 local, still the same local day as 00:30.
    EXPECT_TRUE(shanghai.isDate(utc(2026, 5, 9, 16, 30), utc(2026, 5, 10, 15, 59)));
    EXPECT_TRUE(LocalCalendar("UTC").isDate(utc(2026, 5, 9, 16, 30), utc(2026, 5, 9, 15, 30)));
}
