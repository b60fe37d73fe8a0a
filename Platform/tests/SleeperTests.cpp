#include "Platform/Sleeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::SystemSleeper;

TEST(SystemSleeper, NoWaitForNonPositiveOrNaNDurations)
{
    SystemSleeper sleeper;
    sleeper.sleep(std::chrono::duration<double>(0.0), {});
    sleeper.sleep(std::chrono::duration<double>(-5.0), {});
    sleeper.sleep(std::chrono::duration<double>(std::nan("")), {});
}

TEST(SystemSleeper, CancelledTokenThrowsWithoutWaiting)
{
    CancellationSource source;
    source.cancel();
    SystemSleeper sleeper;
    EXPECT_THROW(sleeper.sleep(std::chrono::hours(1), source.token()), CancellationError);
    EXPECT_THROW(sleeper.sleep(std::chrono::duration<double>(0.0), source.token()), CancellationError);
}

TEST(SystemSleeper, CancellationWakesALongWait)
{
    CancellationSource source;
    std::exception_ptr outcome;
    std::thread sleeping([&] {
        try {
            Platform::Sleeper::system().sleep(std::chrono::hours(24), source.token());
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    source.cancel();
    sleeping.join();
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}
