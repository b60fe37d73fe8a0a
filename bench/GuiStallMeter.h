#pragma once

#include <QCoro/QCoroTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace Corvale::bench {

// Watches how long the GUI thread's event loop goes without turning: a 1 ms
// precise timer ticks on the thread that made the meter, and the longest gap
// between two ticks (or between the start and the first) is the longest
// stall a user could have felt. Ticks only while an event loop runs there.
class GuiStallMeter {
public:
    GuiStallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tick(); });
        last_ = Clock::now();
        timer_.start();
    }

    GuiStallMeter(const GuiStallMeter&) = delete;
    GuiStallMeter& operator=(const GuiStallMeter&) = delete;

    // The longest gap so far, the timer's own 1 ms included.
    std::chrono::duration<double, std::milli> longestGap() const { return longest_; }

private:
    using Clock = std::chrono::steady_clock;

    void tick()
    {
        const auto now = Clock::now();
        longest_ = std::max<std::chrono::duration<double, std::milli>>(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    Clock::time_point last_;
    std::chrono::duration<double, std::milli> longest_ { 0 };
};

// Await with the event loop running once the measured work is done, so the
// meter sees the last stretch too.
inline QCoro::Task<> lastTick()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

} // namespace Corvale::bench
