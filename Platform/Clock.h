#pragma once

#include <chrono>
#include <mutex>

namespace Platform {

// The wall clock, injectable so that anything that expires, prunes or counts
// down runs on virtual time in tests.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    // Whole microseconds, so that a time survives its JSON coding (seconds as
    // a double) unchanged.
    TimePoint now() const override
    {
        return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    }

    static const SystemClock& shared()
    {
        static const SystemClock clock;
        return clock;
    }
};

// A clock that moves only when told to. Safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint {})
        : now_(start)
    {
    }

    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    void set(TimePoint time)
    {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

    void advance(std::chrono::system_clock::duration by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

} // namespace Platform
