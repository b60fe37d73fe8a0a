#pragma once

#include <chrono>

namespace Corvale::testing {

// A UTC wall-clock instant, for tests that pin dates and days.
inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0)
{
    using namespace std::chrono;
    return sys_days(year_month_day(year(y), month(m), day(d))) + hours(hh) + minutes(mm) + seconds(ss);
}

} // namespace Corvale::testing
