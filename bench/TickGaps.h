#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace Corvale::bench {

// A 1 ms precise timer on the thread that made it and the longest gap
// between two of its ticks (or between the start and the first): how long
// that thread's event loop went without turning. Ticks only while an event
// loop runs there; the gap may be read from any thread.
class TickGaps {
public:
    using Milliseconds = std::chrono::duration<double, std::milli>;

    TickGaps()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        last_ = now();
        timer_.start();
    }

    TickGaps(const TickGaps&) = delete;
    TickGaps& operator=(const TickGaps&) = delete;

    // The longest gap so far, the timer's own 1 ms included; a stretch
    // without a tick up to now counts too.
    Milliseconds longestGap() const
    {
        const std::int64_t current = std::max(longest_.load(), now() - last_.load());
        return std::chrono::nanoseconds(current);
    }

private:
    static std::int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void tick()
    {
        const std::int64_t at = now();
        longest_ = std::max(longest_.load(), at - last_.load());
        last_ = at;
    }

    QTimer timer_;
    std::atomic<std::int64_t> last_ { 0 };
    std::atomic<std::int64_t> longest_ { 0 };
};

} // namespace Corvale::bench
