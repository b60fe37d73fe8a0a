#pragma once

#include "Platform/LocalCalendar.h"

#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace Corvale {

// The time span the progress dashboard compares. The raw value is also the
// label the range picker shows.
class ProgressDashboardRange {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    enum Case {
        sevenDays,
        thirtyDays,
        ninetyDays,
        all,
    };

    constexpr ProgressDashboardRange(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<ProgressDashboardRange, 4>& allCases();

    // "近 7 天", "近 30 天", "近 90 天", "全部".
    QString rawValue() const;
    // Exactly one of the four raw values; none for any other text.
    static std::optional<ProgressDashboardRange> fromRawValue(const QString& rawValue);
    QString id() const { return rawValue(); }

    // `now` moved back by the range's number of local calendar days, at the
    // same wall-clock time; none for `all` and when the calendar cannot form
    // the date.
    std::optional<TimePoint> startDate(
        TimePoint now, const Platform::LocalCalendar& calendar = Platform::LocalCalendar::current()) const;

    // Whether a review at `date` counts: on or after the start date, with no
    // upper bound (a date after `now` counts). Every date counts when there
    // is no start date.
    bool includes(TimePoint date, TimePoint now,
        const Platform::LocalCalendar& calendar = Platform::LocalCalendar::current()) const;

    // The same test against a start date computed once, for callers that
    // test many dates.
    static bool includes(TimePoint date, const std::optional<TimePoint>& startDate);

private:
    Case value_;
};

} // namespace Corvale
