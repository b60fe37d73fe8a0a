/*
 * Tests NetworkRecoveryPolicy, which tracks the last reported connectivity and reports a recovery
 * only when online follows offline. It also tests NetworkRecovery, which makes one network monitor
 * on start(). After a recovery report, NetworkRecovery sleeps one second before raising its
 * generation, emitting generationChanged and recording network_recovery_triggered. An offline
 * report or a new recovery during that second abandons the pending wait. VirtualSleeps replaces
 * the real sleep with coroutines resumed on a virtual clock, and Harness plays scripted reports
 * and time steps through a shared fake monitor state.
 */
#include "Corvale/shell/NetworkRecovery.h"

#include "Corvale/testing/RecordedEvents.h"
#include "Platform/qt/testing/FakeNetworkMonitor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <coroutine>
#include <vector>

namespace network_recovery_tests {

using namespace std::chrono_literals;
using Corvale::NetworkRecovery;
using Corvale::NetworkRecoveryPolicy;
using Platform::qt::FakeNetworkMonitor;

// Sleeps on virtual time: a sleep ends when the test has moved the time past
// its end, or, cancelled, at the test's next step. Nothing waits for real.
class VirtualSleeps {
public:
    VirtualSleeps() = default;
    VirtualSleeps(const VirtualSleeps&) = delete;
    VirtualSleeps& operator=(const VirtualSleeps&) = delete;
    // Whatever still sleeps ends now, so no coroutine outlives the test.
    ~VirtualSleeps() { wake(true); }

    // Holds every duration asked for, cancelled sleeps included, so its size counts the debounces
    // begun.
    std::vector<std::chrono::milliseconds> requested;

    NetworkRecovery::Sleep sleep()
    {
        // The callable captures this, so a VirtualSleeps must outlive every recovery it is given
        // to.
        return [this](std::chrono::milliseconds duration, Platform::CancellationToken token) {
            return pause(duration, std::move(token));
        };
    }

    void advance(std::chrono::milliseconds by)
    {
        // Example: a 1000ms sleep begun at 0 stays suspended after advance(999ms) and resumes once
        // now_ reaches 1000ms.
        now_ += by;
        wake(false);
    }

    // Ends the sleeps that were cancelled.
    void settle() { wake(false); }

private:
    struct Sleeper {
        std::chrono::milliseconds end;
        Platform::CancellationToken token;
        std::coroutine_handle<> handle;
    };

    // Holds the token by address: GCC 12 destroys non-trivial members of a
    // temporary awaiter twice.
    struct Wait {
        VirtualSleeps& sleeps;
        std::chrono::milliseconds end;
        const Platform::CancellationToken* token;
        // Never ready, so even a zero-length sleep suspends and waits for the next wake().
        bool await_ready() const noexcept { return false; }
        // The token is copied into the Sleeper here, while the coroutine frame's token is still
        // alive.
        void await_suspend(std::coroutine_handle<> handle) { sleeps.sleepers_.push_back({ end, *token, handle }); }
        void await_resume() const noexcept { }
    };

    QCoro::Task<> pause(std::chrono::milliseconds duration, Platform::CancellationToken token)
    {
        // Recorded before the first cancellation check, so a sleep asked for with an already
        // cancelled token still counts.
        requested.push_back(duration);
        token.throwIfCancelled();
        Wait wait { *this, now_ + duration, &token };
        co_await wait;
        // The token is checked again after resuming, since wake() also ends cancelled sleeps
        // before their time.
        token.throwIfCancelled();
    }

    void wake(bool all)
    {
        // Handles are collected first and resumed only after erase_if. A resumed coroutine can
        // start a new sleep, which would push into sleepers_ while it is being erased from.
        std::vector<std::coroutine_handle<>> due;
        std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
            // all ignores both the clock and the tokens, so that the destructor can end
            // everything.
            const bool ends = all || sleeper.end <= now_ || sleeper.token.isCancelled();
            if (ends) {
                due.push_back(sleeper.handle);
            }
            return ends;
        });
        for (const auto handle : due) {
            handle.resume();
        }
    }

    // The virtual clock starts at 0, and only advance() moves it.
    std::chrono::milliseconds now_ { 0 };
    std::vector<Sleeper> sleepers_;
};

// One step of a report sequence: a report from the monitor, or time passing.
struct Step {
    enum class Kind { online, offline, wait } kind;
    // Only wait steps use the duration.
    std::chrono::milliseconds duration { 0 };
};

const Step on { Step::Kind::online };
const Step off { Step::Kind::offline };
Step wait(std::chrono::milliseconds duration)
{
    return { Step::Kind::wait, duration };
}

// A recovery over a fake monitor and virtual sleeps, recording its events.
class Harness {
public:
    Harness()
    {
        // Counts each emission so tests can compare it with generation().
        QObject::connect(&recovery, &NetworkRecovery::generationChanged, &recovery, [this] { ++notifications; });
    }

    // Starts the recovery and plays `steps` to it.
    void run(const std::vector<Step>& steps)
    {
        recovery.start();
        for (const auto& step : steps) {
            if (step.kind == Step::Kind::wait) {
                sleeps.advance(step.duration);
            } else {
                // Reports reach the recovery through the handler the fake monitor left on the
                // shared state.
                monitor->handler(step.kind == Step::Kind::online);
            }
            // A debounce starts on the next turn of the event loop.
            QCoreApplication::processEvents();
            // Ends any sleep this step cancelled, after the event loop has run.
            sleeps.settle();
        }
    }

    int recorded() const { return events.count(QStringLiteral("network_recovery_triggered")); }

    Corvale::testing::RecordedEvents events;
    // Shared with every fake monitor the factory makes, so the test reaches whichever one the
    // recovery holds. It also counts starts.
    std::shared_ptr<FakeNetworkMonitor::State> monitor = std::make_shared<FakeNetworkMonitor::State>();
    int monitorsMade = 0;
    // Outlives the recovery, so its destructor ends the waits left over.
    VirtualSleeps sleeps;
    // The factory counts its calls, so a test can check that only one monitor is made.
    NetworkRecovery recovery { [this] {
                                  ++monitorsMade;
                                  return std::make_unique<FakeNetworkMonitor>(monitor);
                              },
        sleeps.sleep() };
    int notifications = 0;
};

TEST(NetworkRecoveryPolicyTest, OnlyOfflineFollowedByOnlineIsARecovery)
{
    struct Case {
        std::optional<bool> previous;
        bool reported;
        bool recovered;
    };
    // Only offline followed by online recovers. An unknown previous state, as at launch, never
    // does. In every case online takes the reported value.
    const Case cases[] = {
        { std::nullopt, false, false },
        { std::nullopt, true, false },
        { false, false, false },
        { false, true, true },
        { true, false, false },
        { true, true, false },
    };
    for (const auto& [previous, reported, recovered] : cases) {
        NetworkRecoveryPolicy policy { previous };
        // -1 stands for an unknown previous state in the message.
        EXPECT_EQ(policy.update(reported), recovered) << previous.value_or(-1) << " then " << reported;
        EXPECT_EQ(policy.online, reported);
    }
}

TEST(NetworkRecoveryTest, CountsOnlyARecoveryThatLastsOneSecond)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int generation;
        // Debounces begun.
        std::size_t sleeps;
    };
    // Trace of "repeated online reports": off, on starts one debounce at 0ms. The later on reports
    // are not recoveries and start nothing. At 1000ms the wait ends, giving generation 1 and 1
    // sleep. In "a second recovery restarts the wait", the second sleep begins at 600ms and ends
    // at 1600ms, so at 1200ms generation is 0 with 2 sleeps.
    const Case cases[] = {
        { "launch online", { on, wait(5s) }, 0, 0 },
        { "launch offline", { off, wait(5s) }, 0, 0 },
        { "offline, then online for a second", { off, on, wait(1s) }, 1, 1 },
        { "online for less than a second", { off, on, wait(999ms) }, 0, 1 },
        { "offline again within the second", { off, on, wait(500ms), off, wait(5s) }, 0, 1 },
        { "repeated online reports while online", { off, on, wait(300ms), on, on, wait(700ms), on, wait(5s) }, 1, 1 },
        { "a second recovery restarts the wait", { off, on, wait(600ms), off, on, wait(600ms) }, 0, 2 },
        { "flapping, then a quiet second", { off, on, off, on, wait(1s), wait(5s) }, 1, 2 },
        { "two recoveries", { on, off, on, wait(1s), off, on, wait(1s) }, 2, 2 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Harness harness;
        harness.run(testCase.steps);
        // Each counted recovery raises the generation, emits the signal and records the event
        // once, so all three must agree.
        EXPECT_EQ(harness.recovery.generation(), testCase.generation);
        EXPECT_EQ(harness.notifications, testCase.generation);
        EXPECT_EQ(harness.recorded(), testCase.generation);
        EXPECT_EQ(harness.sleeps.requested.size(), testCase.sleeps);
    }
}

TEST(NetworkRecoveryTest, WaitsOneSecondBeforeCounting)
{
    Harness harness;
    harness.run({ off, on });
    EXPECT_EQ(harness.sleeps.requested, std::vector<std::chrono::milliseconds> { 1000ms });
    EXPECT_EQ(harness.recovery.generation(), 0);
}

TEST(NetworkRecoveryTest, StartingTwiceMakesOneMonitor)
{
    Harness harness;
    harness.recovery.start();
    harness.recovery.start();
    // starts counts the calls made on the shared state.
    EXPECT_EQ(harness.monitorsMade, 1);
    EXPECT_EQ(harness.monitor->starts, 1);
}

TEST(NetworkRecoveryTest, NothingHappensBeforeStartOrWithoutReports)
{
    Harness harness;
    EXPECT_EQ(harness.monitorsMade, 0);
    // run() still calls start(), but without reports ten seconds pass with no sleep begun.
    harness.run({ wait(10s) });
    EXPECT_EQ(harness.recovery.generation(), 0);
    EXPECT_EQ(harness.recorded(), 0);
}

TEST(NetworkRecoveryTest, ARecoveryGoneDuringItsWaitHasNoEffect)
{
    VirtualSleeps sleeps;
    auto monitor = std::make_shared<FakeNetworkMonitor::State>();
    Corvale::testing::RecordedEvents events;
    {
        // The recovery lives only in this block, so it is destroyed while its one-second sleep is
        // suspended. sleeps is declared outside the block and outlives it.
        NetworkRecovery recovery([monitor] { return std::make_unique<FakeNetworkMonitor>(monitor); }, sleeps.sleep());
        recovery.start();
        monitor->handler(false);
        monitor->handler(true);
        QCoreApplication::processEvents();
        ASSERT_EQ(sleeps.requested.size(), 1U);
    }
    // Advancing the clock resumes the leftover sleep after the recovery is gone, and nothing must
    // be recorded.
    sleeps.advance(1s);
    EXPECT_EQ(events.count(QStringLiteral("network_recovery_triggered")), 0);
}

} // namespace network_recovery_tests
