#include "Platform/Sleeper.h"

#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::SystemSleeper;
using Clock = std::chrono::steady_clock;

// The scheduler state of a thread of this process ('R' running, 'S' in an
// interruptible wait, ...), or '?' when it cannot be read.
char threadState(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// A sleep on a thread of its own, so that a sleep that does not end fails the
// test instead of hanging it.
class SleepOnAThread {
public:
    SleepOnAThread(std::chrono::duration<double> duration, CancellationSource& source)
        : source_(source)
        , thread_([this, duration] { run(duration); })
    {
    }

    // Once the sleeper waits (or the wait for a hang has passed), so that
    // what follows reaches a wait in progress rather than the check before
    // it.
    void awaitWaiting()
    {
        const pid_t thread = threadId_.get_future().get();
        const auto deadline = Clock::now() + kHangGuard;
        while (threadState(thread) != 'S' && Clock::now() < deadline) {
            std::this_thread::yield();
        }
    }

    // Whether the sleep ended before the wait for a hang gave up. If not,
    // cancels the sleep, so that the test ends, and fails.
    bool endsInTime()
    {
        if (outcome_.wait_for(kHangGuard) == std::future_status::ready) {
            return true;
        }
        source_.cancel();
        ADD_FAILURE() << "the sleep did not end within " << kHangGuard.count() << " s";
        return false;
    }

    // How the sleep ended: null when it ran out, else what it threw.
    std::exception_ptr outcome() { return outcome_.get(); }

private:
    void run(std::chrono::duration<double> duration)
    {
        threadId_.set_value(::gettid());
        try {
            SystemSleeper().sleep(duration, source_.token());
            ended_.set_value(nullptr);
        } catch (...) {
            ended_.set_value(std::current_exception());
        }
    }

    CancellationSource& source_;
    std::promise<pid_t> threadId_;
    std::promise<std::exception_ptr> ended_;
    std::future<std::exception_ptr> outcome_ = ended_.get_future();
    std::jthread thread_;
};

bool isCancellation(const std::exception_ptr& outcome)
{
    try {
        if (outcome)
            std::rethrow_exception(outcome);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(SystemSleeper, NoWaitForNonPositiveOrNaNDurations)
{
    for (const double seconds : { 0.0, -5.0, -HUGE_VAL, std::nan("") }) {
        SCOPED_TRACE(seconds);
        CancellationSource source;
        SleepOnAThread sleep(std::chrono::duration<double>(seconds), source);
        ASSERT_TRUE(sleep.endsInTime());
        EXPECT_EQ(sleep.outcome(), nullptr);
    }
}

TEST(SystemSleeper, CancelledTokenThrowsWithoutWaiting)
{
    CancellationSource source;
    source.cancel();
    SystemSleeper sleeper;
    EXPECT_THROW(sleeper.sleep(std::chrono::hours(1), source.token()), CancellationError);
    EXPECT_THROW(sleeper.sleep(std::chrono::duration<double>(0.0), source.token()), CancellationError);
}

TEST(SystemSleeper, CancellationWakesAWaitInProgress)
{
    // Longer than the wait for a hang, so only the cancellation can end it
    // in time; short, so that a sleep the cancellation does not wake fails
    // the test within the test time-out.
    constexpr auto kRequested = kHangGuard + kHangGuard / 4;
    CancellationSource source;
    SleepOnAThread sleep(kRequested, source);
    sleep.awaitWaiting();

    source.cancel();
    ASSERT_TRUE(sleep.endsInTime());
    EXPECT_TRUE(isCancellation(sleep.outcome()));
}

} // namespace
