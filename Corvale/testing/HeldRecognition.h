#pragma once

#include "Corvale/testing/HeldBounds.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace Corvale::testing {

// A recognition that never answers (HeldBounds::hang), which the test
// watches: whether it began, whether it was cancelled (its token, looked at
// at once, where the recognition itself wakes on another thread) and
// whether it has ended. One recognition at a time.
class HeldRecognition {
public:
    // Once cancelled it ends `endedAfter` later on the bounds' clock.
    explicit HeldRecognition(HeldBounds& bounds, std::chrono::seconds endedAfter = std::chrono::seconds::zero())
        : bounds_(bounds)
        , endedAfter_(endedAfter)
    {
    }

    std::string operator()(const Platform::CancellationToken& cancellation)
    {
        {
            std::lock_guard guard(mutex_);
            token_ = cancellation;
        }
        struct Ends {
            std::atomic<bool>& ended;
            ~Ends() { ended = true; }
        } ends { ended_ };
        return bounds_.hang(cancellation, endedAfter_);
    }

    bool began() const
    {
        std::lock_guard guard(mutex_);
        return token_.has_value();
    }
    bool isCancelled() const
    {
        std::lock_guard guard(mutex_);
        return token_ && token_->isCancelled();
    }
    bool hasEnded() const { return ended_; }

private:
    HeldBounds& bounds_;
    const std::chrono::seconds endedAfter_;
    mutable std::mutex mutex_;
    std::optional<Platform::CancellationToken> token_;
    std::atomic<bool> ended_ { false };
};

} // namespace Corvale::testing
