#include "Platform/qt/Sleep.h"

#include "Platform/qt/WaitFor.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::qt::sleep;
using Platform::qt::waitFor;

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
        EXPECT_NO_THROW(waitFor(std::move(task), 10s));
    }
}

TEST(Sleep, AnAlreadyCancelledTokenThrowsAtOnce)
{
    CancellationSource source;
    source.cancel();
    auto task = sleep(1h, source.token());
    EXPECT_TRUE(task.isReady());
    EXPECT_THROW(waitFor(std::move(task), 10s), CancellationError);
}

TEST(Sleep, CancellingFromTheLoopEndsALongSleep)
{
    CancellationSource source;
    auto task = sleep(1h, source.token());
    QTimer::singleShot(0, [&source] { source.cancel(); });
    EXPECT_THROW(waitFor(std::move(task), 10s), CancellationError);
}

TEST(Sleep, CancellingFromAnotherThreadEndsALongSleep)
{
    CancellationSource source;
    auto task = sleep(1h, source.token());
    std::thread([&source] { source.cancel(); }).join();
    EXPECT_THROW(waitFor(std::move(task), 10s), CancellationError);
}

TEST(Sleep, ADurationBeyondATimersRangeDoesNotEndEarly)
{
    CancellationSource source;
    // 2^32 ms (about 50 days) wraps to 0 in a timer's int interval.
    auto task = sleep(std::chrono::milliseconds(std::int64_t(1) << 32), source.token());
    runSomeTurns();
    EXPECT_FALSE(task.isReady());
    source.cancel();
    EXPECT_THROW(waitFor(std::move(task), 10s), CancellationError);
}

TEST(Sleep, CancellingAfterTheEndChangesNothing)
{
    CancellationSource source;
    waitFor(sleep(0ms, source.token()), 10s);
    source.cancel();
    runSomeTurns();
}

} // namespace
