/*
 * Checks that waitFor hands back a task's value or rethrows its exception. It also checks that a
 * zero time-out throws waitFor's own time-out error. After that, the unfinished task must still be
 * able to end once it is cancelled and the event loop turns.
 */
#include "Platform/qt/WaitFor.h"

#include "Platform/qt/Sleep.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using Platform::qt::waitFor;

QCoro::Task<std::string> answerLater(std::string answer)
{
    co_await Platform::qt::sleep(0ms, {});
    co_return answer;
}

QCoro::Task<int> throwLater()
{
    co_await Platform::qt::sleep(0ms, {});
    throw std::out_of_range("late");
}

QCoro::Task<> sleepUntilCancelled(Platform::CancellationToken token, bool* ended)
{
    // The cancellation error is swallowed so that `ended` is set however the hour-long sleep ends.
    try {
        co_await Platform::qt::sleep(1h, token);
    } catch (...) {
    }
    *ended = true;
}

TEST(WaitFor, ReturnsTheResultOrRethrowsTheFailure)
{
    EXPECT_EQ(waitFor(answerLater("forty-two"), kHangGuard), "forty-two");
    EXPECT_THROW(waitFor(throwLater(), kHangGuard), std::out_of_range);
}

TEST(WaitFor, GivesUpAtTheTimeOutAndTheTaskMayStillEndSafelyLater)
{
    Platform::CancellationSource source;
    bool ended = false;
    try {
        // A zero time-out elapses long before the one-hour sleep, so waitFor must give up and
        // throw.
        waitFor(sleepUntilCancelled(source.token(), &ended), 0ms);
        ADD_FAILURE() << "no time-out";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), Platform::qt::waitForErrorDomain);
        EXPECT_EQ(error.code(), Platform::qt::waitForTimedOut);
    }
    EXPECT_FALSE(ended);

    source.cancel();
    // Each turn lets the cancelled sleep resume and set `ended`. The cap of 100 turns stops the
    // test from spinning forever if it never does.
    for (int turn = 0; turn < 100 && !ended; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(ended);
}

} // namespace
