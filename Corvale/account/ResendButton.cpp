/*
 * Turns a resend deadline into the whole seconds left, then into the send-code button's title and
 * state; callers pass remaining()'s result to of().
 */
#include "Corvale/account/ResendButton.h"

namespace Corvale {

std::chrono::seconds ResendButton::remaining(Platform::Clock::TimePoint deadline, Platform::Clock::TimePoint now)
{
    // Compared first: the distant past is too far away to subtract.
    if (deadline <= now) {
        return std::chrono::seconds::zero();
    }
    return std::chrono::ceil<std::chrono::seconds>(deadline - now);
}

ResendButton ResendButton::of(std::chrono::seconds remaining, bool busy, bool countsHours)
{
    constexpr std::chrono::seconds hour = std::chrono::hours(1);
    if (remaining <= std::chrono::seconds::zero()) {
        return { QStringLiteral("发送验证码"), !busy };
    }
    if (countsHours && remaining >= hour) {
        // Rounds up to whole hours: 3601 seconds gives (3601 + 3599) / 3600 = 2, so the title
        // never understates the wait.
        const auto hours = (remaining + hour - std::chrono::seconds(1)) / hour;
        return { QStringLiteral("约 %1 小时后重发").arg(hours), false };
    }
    return { QStringLiteral("%1 秒后重发").arg(remaining.count()), false };
}

} // namespace Corvale
