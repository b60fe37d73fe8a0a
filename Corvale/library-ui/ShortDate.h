#pragma once

#include "Platform/LocalCalendar.h"

#include <QString>

#include <chrono>

namespace Corvale {

// A day as the library pages name it: the year, two-digit month and
// two-digit day in the order and with the separators of ICU's default locale
// ("2026/05/29" in zh_CN, "29.05.2026" in de_DE), in the calendar's zone.
class ShortDate {
public:
    ShortDate() = delete;

    // Never fails: should ICU be unable to format, the date comes back in
    // the form "2026-05-29".
    static QString text(std::chrono::system_clock::time_point date, const Platform::LocalCalendar& calendar);
};

} // namespace Corvale
