#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/Clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <vector>

namespace Corvale::testing {

// Sleeps on a manual clock: a sleep ends when the test has moved the clock
// past its end, or, cancelled, at the test's next step; a cancelled sleep
// throws CancellationError as a real one does. Nothing waits for real. Test
// thread only.
class VirtualSleeps {
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, Platform::CancellationToken)>;

    explicit VirtualSleeps(Platform::ManualClock& clock)
        : clock_(clock)
    {
    }
    VirtualSleeps(const VirtualSleeps&) = delete;
    VirtualSleeps& operator=(const VirtualSleeps&) = delete;
    // Whatever still sleeps ends now, so no coroutine outlives the test.
    ~VirtualSleeps() { wake(true); }

    // Every duration asked for, in order.
    std::vector<std::chrono::milliseconds> requested;

    Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, Platform::CancellationToken token) {
            return pause(duration, std::move(token));
        };
    }

    // Moves the clock on and ends the sleeps that are due or cancelled.
    void advance(std::chrono::milliseconds by)
    {
        clock_.advance(by);
        wake(false);
    }

    // Ends the sleeps that were cancelled.
    void settle() { wake(false); }

    std::size_t sleeping() const noexcept { return sleepers_.size(); }

private:
    using TimePoint = Platform::Clock::TimePoint;

    struct Sleeper {
        TimePoint end;
        Platform::CancellationToken token;
        std::coroutine_handle<> handle;
    };

    // Holds the token by address: GCC 12 destroys non-trivial members of a
    // temporary awaiter twice.
    struct Wait {
        VirtualSleeps& sleeps;
        TimePoint end;
        const Platform::CancellationToken* token;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { sleeps.sleepers_.push_back({ end, *token, handle }); }
        void await_resume() const noexcept { }
    };

    QCoro::Task<> pause(std::chrono::milliseconds duration, Platform::CancellationToken token)
    {
        requested.push_back(duration);
        token.throwIfCancelled();
        Wait wait { *this, clock_.now() + duration, &token };
        co_await wait;
        token.throwIfCancelled();
    }

    void wake(bool all)
    {
        std::vector<std::coroutine_handle<>> due;
        const TimePoint now = clock_.now();
        std::erase_if(sleepers_, [&](const Sleeper& sleeper) {
            const bool ends = all || sleeper.end <= now || sleeper.token.isCancelled();
            if (ends) {
                due.push_back(sleeper.handle);
            }
            return ends;
        });
        for (const auto handle : due) {
            handle.resume();
        }
    }

    Platform::ManualClock& clock_;
    std::vector<Sleeper> sleepers_;
};

} // namespace Corvale::testing
