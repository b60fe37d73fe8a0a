#pragma once

#include "IdleLoopFloor.h"
#include "RealTimePriority.h"
#include "TickGaps.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace Corvale::bench {

// Watches how long the GUI thread's event loop goes without turning while
// the measured work runs, beside an idle loop over the same stretch of time
// (IdleLoopFloor): the longest gap between two ticks of a 1 ms timer on the
// GUI thread is the longest stall a user could have felt, and what it rose
// above the idle loop's longest gap is what the work itself cost, whatever
// load the machine carries. Both loops run raised (RealTimePriority) while
// the meter lives. Make it on the GUI thread; it ticks only while an event
// loop runs there.
class GuiStallMeter {
public:
    using Milliseconds = TickGaps::Milliseconds;

    GuiStallMeter() = default;
    GuiStallMeter(const GuiStallMeter&) = delete;
    GuiStallMeter& operator=(const GuiStallMeter&) = delete;

    // The GUI thread's longest gap so far, the timer's own 1 ms included.
    Milliseconds longestGap() const { return gaps_.longestGap(); }
    // The idle loop's longest gap so far.
    Milliseconds floor() const { return floor_.longestGap(); }
    Milliseconds aboveFloor() const { return std::max(Milliseconds(0), longestGap() - floor()); }
    // The lower of the two loops' priorities.
    RealTimePriority::Level priority() const { return std::max(raised_.level(), floor_.priority()); }

private:
    // The floor ticks before the GUI thread is raised or measured.
    IdleLoopFloor floor_;
    RealTimePriority raised_;
    TickGaps gaps_;
};

// Await with the event loop running once the measured work is done, so the
// meter sees the last stretch too.
inline QCoro::Task<> lastTick()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

} // namespace Corvale::bench
