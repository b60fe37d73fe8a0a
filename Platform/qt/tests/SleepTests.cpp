#include "Platform/qt/Sleep.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/WaitFor.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::qt::sleep;
using Platform::qt::waitFor;

// How a sleep ended: "ran out", "cancelled", or that it was still sleeping
// when the wait for a hang gave up, so a sleep nothing wakes fails with the
// reason.
std::string howItEnded(QCoro::Task<> task)
{
    try {
        waitFor(std::move(task), kHangGuard);
        return "ran out";
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const Platform::PlatformError& error) {
        return std::string("still sleeping: ") + error.what();
    }
}

void runSomeTurns()
{
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
}

TEST(Sleep, AZeroOrNegativeSleepEndsOnTheNextTurnNotInsideTheCaller)
{
    for (const auto duration : { 0ms, -5ms }) {
        auto task = sleep(duration, {});
        EXPECT_FALSE(task.isReady());
        EXPECT_EQ(howItEnded(std::move(task)), "ran out");
    }
}

TEST(Sleep, AnAlreadyCancelledTokenThrowsAtOnce)
{
    CancellationSource source;
    source.cancel();
    auto task = sleep(1h, source.token());
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(howItEnded(std::move(task)), "cancelled");
}

TEST(Sleep, CancellingFromTheLoopEndsALongSleep)
{
    CancellationSource source;
    auto task = sleep(1h, source.token());
    QObject context;
    QTimer::singleShot(0, &context, [&source] { source.cancel(); });
    EXPECT_EQ(howItEnded(std::move(task)), "cancelled");
}

TEST(Sleep, CancellingFromAnotherThreadEndsALongSleep)
{
    CancellationSource source;
    auto task = sleep(1h, source.token());
    std::thread([&source] { source.cancel(); }).join();
    EXPECT_EQ(howItEnded(std::move(task)), "cancelled");
}

TEST(Sleep, ADurationBeyondATimersRangeDoesNotEndEarly)
{
    CancellationSource source;
    // 2^32 ms (about 50 days) wraps to 0 in a timer's int interval.
    auto task = sleep(std::chrono::milliseconds(std::int64_t(1) << 32), source.token());
    runSomeTurns();
    EXPECT_FALSE(task.isReady());
    source.cancel();
    EXPECT_EQ(howItEnded(std::move(task)), "cancelled");
}

TEST(Sleep, CancellingAfterTheEndChangesNothing)
{
    CancellationSource source;
    EXPECT_EQ(howItEnded(sleep(0ms, source.token())), "ran out");
    // The ended sleep's timer is gone: a cancellation reaching it would
    // restart freed memory.
    source.cancel();
    runSomeTurns();
}

} // namespace
