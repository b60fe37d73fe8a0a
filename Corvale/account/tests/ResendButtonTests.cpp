/*
 * Checks two static helpers of the resend button: the whole seconds left before a cooldown
 * deadline, and the title and pressable state the button gets from that wait, a busy flag and
 * whether long waits count in hours.
 */
#include "Corvale/account/ResendButton.h"
#include "Corvale/backend/VerificationCodeCooldown.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using namespace std::chrono_literals;
using TimePoint = Platform::Clock::TimePoint;

TEST(ResendButton, RemainingSecondsRoundUpAndStopAtTheDeadline)
{
    const TimePoint now = TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1));
    EXPECT_EQ(ResendButton::remaining(VerificationCodeCooldown::distantPast(), now), 0s);
    EXPECT_EQ(ResendButton::remaining(now, now), 0s);
    EXPECT_EQ(ResendButton::remaining(now - 5s, now), 0s);
    EXPECT_EQ(ResendButton::remaining(now + 1ms, now), 1s);
    // A millisecond past 59 seconds rounds up to 60, so the count reaches zero only once the
    // deadline itself has come.
    EXPECT_EQ(ResendButton::remaining(now + 59s + 1ms, now), 60s);
}

TEST(ResendButton, TitleAndStateFollowTheWait)
{
    const struct {
        std::chrono::seconds remaining;
        bool busy;
        bool countsHours;
        // Only a zero wait while not busy makes the button pressable; from 3600 seconds, hours
        // round up, so 3601 reads as two.
        ResendButton expected;
    } cases[] = {
        { 0s, false, true, { "发送验证码", true } },
        { 0s, true, true, { "发送验证码", false } },
        { 59s, false, true, { "59 秒后重发", false } },
        { 3599s, false, true, { "3599 秒后重发", false } },
        { 3600s, false, true, { "约 1 小时后重发", false } },
        { 3601s, false, true, { "约 2 小时后重发", false } },
        { 3601s, false, false, { "3601 秒后重发", false } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResendButton::of(c.remaining, c.busy, c.countsHours), c.expected) << c.remaining.count();
    }
}

} // namespace
} // namespace Corvale
