#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace Corvale {

// The time of day alone, hours to seconds, as the user reads it: ICU's
// medium time style ("14:05:31" in zh_CN, "2:05:31 PM" in en_US). The
// format is made once, for the locale and zone given or else the process's
// defaults at that moment, so a long list formats each row cheaply.
class TimeOfDayFormatter final {
public:
    explicit TimeOfDayFormatter(const std::optional<std::string>& localeIdentifier = std::nullopt,
        const std::optional<std::string>& timeZoneID = std::nullopt);
    ~TimeOfDayFormatter();

    TimeOfDayFormatter(const TimeOfDayFormatter&) = delete;
    TimeOfDayFormatter& operator=(const TimeOfDayFormatter&) = delete;

    // Never fails: without a usable ICU format the time comes in UTC as
    // "14:05:31".
    QString format(std::chrono::system_clock::time_point time) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Corvale
