#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/ContinuousClock.h"
#include "Platform/Sleeper.h"
#include "Platform/testing/HangGuard.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace Corvale::testing {

// Recognition bounds that pass only when the test says so: a sleep lasts
// until it is cancelled or takes one of the passes the test handed out, in
// the order the sleeps began. A pass handed out before a sleep began waits
// for it, so a test need not know whether the bound's watch is already
// asleep. Nothing waits for real time: `clock` moves on by each bound that
// passes, and by nothing else.
class HeldBounds final : public Platform::Sleeper {
public:
    void sleep(std::chrono::duration<double> seconds, const Platform::CancellationToken& cancellation) override
    {
        std::unique_lock lock(mutex_);
        std::stop_token stop = cancellation.stopToken();
        changed_.wait(lock, stop, [this] { return passes_ > 0; });
        cancellation.throwIfCancelled();
        --passes_;
        clock.advance(std::chrono::duration_cast<Platform::ContinuousClock::Instant>(seconds));
    }

    // The bound being waited out, or the next one, passes.
    void letOnePass()
    {
        std::lock_guard guard(mutex_);
        ++passes_;
        changed_.notify_all();
    }

    // A recognition that never answers, as a model that loops: it lets its
    // bound pass and ends only when cancelled, throwing CancellationError.
    // Not cancelled within kHangGuard, it answers with a text that says so,
    // failing the test instead of hanging it.
    std::string neverAnswer(const Platform::CancellationToken& cancellation)
    {
        letOnePass();
        return hang(cancellation);
    }

    // The same, but the test lets its bound pass (letOnePass()). Once
    // cancelled it returns `endedAfter` later on `clock`: as a model that
    // does not return is ended by the model runtime.
    std::string hang(
        const Platform::CancellationToken& cancellation, std::chrono::seconds endedAfter = std::chrono::seconds::zero())
    {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        std::stop_token stop = cancellation.stopToken();
        never.wait_for(lock, stop, kHangGuard, [] { return false; });
        if (cancellation.isCancelled()) {
            clock.advance(endedAfter);
        }
        cancellation.throwIfCancelled();
        return "a recognition that never answers was not cancelled";
    }

    Platform::ManualContinuousClock clock;

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    int passes_ = 0;
};

} // namespace Corvale::testing
