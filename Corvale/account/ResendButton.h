#pragma once

#include "Platform/Clock.h"

#include <QString>

#include <chrono>

namespace Corvale {

// The title and state of a "send code" button while a resend wait runs,
// redrawn once a second by the sign-in form and the deletion sheet.
struct ResendButton {
    QString title;
    bool enabled = true;

    bool operator==(const ResendButton&) const = default;

    // Whole seconds from `now` until `deadline`, rounded up; zero once the
    // deadline has come (the distant past included).
    static std::chrono::seconds remaining(Platform::Clock::TimePoint deadline, Platform::Clock::TimePoint now);

    // "发送验证码" with nothing left, enabled unless `busy`; otherwise
    // "<seconds> 秒后重发", disabled. With `countsHours`, an hour or more
    // reads "约 <hours, rounded up> 小时后重发".
    static ResendButton of(std::chrono::seconds remaining, bool busy, bool countsHours);
};

} // namespace Corvale
