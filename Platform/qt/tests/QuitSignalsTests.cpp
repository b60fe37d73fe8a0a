/*
 * Checks that QuitSignals takes over SIGTERM, SIGINT and SIGHUP while it lives. Each signal
 * becomes a call of its function on a later event loop turn, never inside the handler. The
 * previous handler comes back when QuitSignals is destroyed. A RecordingHandler installed first
 * stands for whatever handler the program had, so the tests can see it replaced and restored, and
 * runEventLoopUntil drives the loop until the call count moves. A second instance at the same time
 * is refused.
 */
#include "Platform/qt/QuitSignals.h"

#include "Platform/PlatformError.h"
#include "Platform/testing/HangGuard.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace quit_signals_tests {

using namespace std::chrono_literals;
using Platform::qt::QuitSignals;

// Written only from the signal handler, hence volatile sig_atomic_t; zero means no signal has
// reached recordSignal since the last RecordingHandler was made.
volatile std::sig_atomic_t recordedSignal = 0;

void recordSignal(int number)
{
    recordedSignal = number;
}

// Puts the recording handler on `number` for the test's lifetime, then gives
// back what was there.
class RecordingHandler {
public:
    explicit RecordingHandler(int number)
        : number_(number)
    {
        struct sigaction action { };
        action.sa_handler = recordSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(number_, &action, &original_);
        // Reset after installing, so a value left by an earlier loop iteration or test cannot pass
        // for a new delivery.
        recordedSignal = 0;
    }
    ~RecordingHandler() { ::sigaction(number_, &original_, nullptr); }

    RecordingHandler(const RecordingHandler&) = delete;
    RecordingHandler& operator=(const RecordingHandler&) = delete;

    bool isInstalled() const
    {
        struct sigaction current { };
        ::sigaction(number_, nullptr, &current);
        // Compares only sa_handler: it tells whether recordSignal is the active handler, not
        // whether mask or flags match.
        return current.sa_handler == recordSignal;
    }

private:
    int number_;
    struct sigaction original_ { };
};

// Runs the event loop until `calls` reaches `expected` or the wait for a
// hang passes.
void runEventLoopUntil(const int& calls, int expected)
{
    QEventLoop loop;
    // Bounds the wait: if the function is never called the loop still ends after kHangGuard, and
    // the caller's EXPECT reports the wrong count instead of hanging.
    QTimer::singleShot(kHangGuard, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (calls >= expected) {
            loop.quit();
        }
    });
    // A zero interval fires once per loop turn, so the count is checked each turn; calls is held
    // by reference, so increments made by queued deliveries are seen.
    poll.start(0ms);
    loop.exec();
}

TEST(QuitSignals, EachQuitSignalReachesTheFunctionOnTheEventLoopAndTheOldHandlerComesBack)
{
    for (const int number : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(number);
        RecordingHandler recorder(number);
        int calls = 0;
        {
            QuitSignals signals([&calls] { ++calls; });
            EXPECT_FALSE(recorder.isInstalled());

            ASSERT_EQ(std::raise(number), 0);
            // std::raise returns only after the handler ran, so a zero count here shows the
            // function waits for the event loop.
            EXPECT_EQ(calls, 0) << "called inside the handler";
            runEventLoopUntil(calls, 1);
            EXPECT_EQ(calls, 1);
            // The signal reached QuitSignals alone, not also the replaced handler.
            EXPECT_EQ(recordedSignal, 0);
        }
        EXPECT_TRUE(recorder.isInstalled());
        ASSERT_EQ(std::raise(number), 0);
        EXPECT_EQ(recordedSignal, number);
        EXPECT_EQ(calls, 1);
    }
}

// Two raises before the loop runs give one call, so pending signals are merged; the third raise,
// after that call, still gives a second call.
TEST(QuitSignals, SignalsArrivingBeforeTheLoopTurnsQuitOnce)
{
    const RecordingHandler recorder(SIGTERM);
    int calls = 0;
    QuitSignals signals([&calls] { ++calls; });
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    runEventLoopUntil(calls, 1);
    EXPECT_EQ(calls, 1);

    ASSERT_EQ(std::raise(SIGTERM), 0);
    runEventLoopUntil(calls, 2);
    EXPECT_EQ(calls, 2);
}

TEST(QuitSignals, OnlyOneInstanceAtATimeAndTheFirstKeepsWorking)
{
    const RecordingHandler recorder(SIGTERM);
    int calls = 0;
    std::optional<QuitSignals> first;
    first.emplace([&calls] { ++calls; });
    try {
        // Must throw alreadyInstalled while the first instance lives, and leave the first's
        // handler in place.
        QuitSignals second([] {});
        ADD_FAILURE() << "a second instance was made";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), QuitSignals::errorDomain);
        EXPECT_EQ(error.code(), QuitSignals::alreadyInstalled);
    }
    ASSERT_EQ(std::raise(SIGTERM), 0);
    runEventLoopUntil(calls, 1);
    EXPECT_EQ(calls, 1);

    // Once the first is destroyed, the original handler is back and a new instance can be made
    // without throwing.
    first.reset();
    EXPECT_TRUE(recorder.isInstalled());
    QuitSignals again([] {});
}

} // namespace quit_signals_tests
