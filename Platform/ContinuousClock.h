#pragma once

#include <time.h>

#include <chrono>
#include <mutex>

namespace Platform {

// Elapsed time that keeps counting while the computer is suspended, for
// budgets and deadlines that are about the user's time ("at most three
// minutes"), not about the time this process was running. Injectable, so
// that deadlines can be tested on virtual time.
class ContinuousClock {
public:
    // Time since a fixed origin (the boot of the system for the real clock).
    // Only differences between two readings of one clock mean anything.
    using Instant = std::chrono::nanoseconds;

    virtual ~ContinuousClock() = default;
    virtual Instant now() const = 0;
};

// CLOCK_BOOTTIME: monotonic, never set back, and counting suspended time
// (which CLOCK_MONOTONIC and std::chrono::steady_clock leave out).
class BootTimeClock final : public ContinuousClock {
public:
    Instant now() const override
    {
        timespec reading {};
        // Cannot fail for this clock id on any kernel since 2.6.39.
        ::clock_gettime(CLOCK_BOOTTIME, &reading);
        return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
    }

    static const BootTimeClock& shared()
    {
        static const BootTimeClock clock;
        return clock;
    }
};

// A continuous clock that moves only when told to. Safe to read from any
// thread.
class ManualContinuousClock final : public ContinuousClock {
public:
    explicit ManualContinuousClock(Instant start = Instant::zero())
        : now_(start)
    {
    }

    Instant now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void advance(Instant by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

private:
    mutable std::mutex mutex_;
    Instant now_;
};

} // namespace Platform
