/*
 * Maps each range case to its picker label and back, and turns a case into the earliest time a
 * review may have to count. startDate steps `now` back by calendar days through the given
 * calendar. `all` yields no start, which includes reads as having no lower bound.
 */
#include "Corvale/library-ui/ProgressDashboardRange.h"

namespace Corvale {

const std::array<ProgressDashboardRange, 4>& ProgressDashboardRange::allCases()
{
    // Built once on first use; this order is both the picker's order and fromRawValue's search
    // order.
    static const std::array<ProgressDashboardRange, 4> cases { sevenDays, thirtyDays, ninetyDays, all };
    return cases;
}

QString ProgressDashboardRange::rawValue() const
{
    switch (value_) {
    case sevenDays:
        return QStringLiteral("近 7 天");
    case thirtyDays:
        return QStringLiteral("近 30 天");
    case ninetyDays:
        return QStringLiteral("近 90 天");
    // `all` falls through to the label after the switch, as does any value outside the four cases.
    case all:
        break;
    }
    return QStringLiteral("全部");
}

std::optional<ProgressDashboardRange> ProgressDashboardRange::fromRawValue(const QString& rawValue)
{
    // Exact string comparison against each label, so a label differing only in spacing finds
    // nothing.
    for (const ProgressDashboardRange range : allCases()) {
        if (range.rawValue() == rawValue) {
            return range;
        }
    }
    return std::nullopt;
}

std::optional<ProgressDashboardRange::TimePoint> ProgressDashboardRange::startDate(
    TimePoint now, const Platform::LocalCalendar& calendar) const
{
    switch (value_) {
    case sevenDays:
        // The calendar may fail to form the date, and that none passes straight through to the
        // caller.
        return calendar.addingDays(-7, now);
    case thirtyDays:
        return calendar.addingDays(-30, now);
    case ninetyDays:
        return calendar.addingDays(-90, now);
    case all:
        break;
    }
    return std::nullopt;
}

bool ProgressDashboardRange::includes(TimePoint date, TimePoint now, const Platform::LocalCalendar& calendar) const
{
    return includes(date, startDate(now, calendar));
}

bool ProgressDashboardRange::includes(TimePoint date, const std::optional<TimePoint>& startDate)
{
    // The comparison is `>=`, so a review exactly at the start time counts.
    return !startDate || date >= *startDate;
}

} // namespace Corvale
