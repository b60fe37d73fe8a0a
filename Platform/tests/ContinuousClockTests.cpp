#include "Platform/ContinuousClock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>

namespace {

using Platform::BootTimeClock;
using Platform::ManualContinuousClock;
using namespace std::chrono_literals;

std::chrono::nanoseconds continuousClockMonotonicNow()
{
    timespec reading {};
    ::clock_gettime(CLOCK_MONOTONIC, &reading);
    return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
}

} // namespace

// The boot-time clock counts everything the monotonic clock counts, plus any
// time spent suspended, so it can never read less than a monotonic reading
// taken before it.
TEST(BootTimeClock, NeverBehindTheMonotonicClockAndNeverGoesBack)
{
    const auto monotonic = continuousClockMonotonicNow();
    const auto first = BootTimeClock::shared().now();
    const auto second = BootTimeClock::shared().now();
    EXPECT_GE(first, monotonic);
    EXPECT_GE(second, first);
}

TEST(ManualContinuousClock, MovesOnlyWhenAdvanced)
{
    ManualContinuousClock clock(5s);
    EXPECT_EQ(clock.now(), 5s);
    EXPECT_EQ(clock.now(), 5s);
    clock.advance(180s);
    EXPECT_EQ(clock.now(), 185s);
}
