#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Corvale::bench {

// Raises the calling thread for the object's lifetime so that busy programs
// on the same cores delay it no more than the kernel must: to the lowest
// real-time priority (SCHED_FIFO 1) where that is allowed, else to the
// highest nice level the process may take. Threads it starts meanwhile (an
// executor's first worker, say) do not inherit the raise. Puts the previous
// policy and nice level back at the end. Make and destroy it on one thread.
class RealTimePriority {
public:
    enum class Level { realTime, raised, ordinary };

    RealTimePriority()
    {
        previousPolicy_ = ::sched_getscheduler(0);
        ::sched_getparam(0, &previousParameters_);
        previousNice_ = ::getpriority(PRIO_PROCESS, 0);
        const sched_param lowestRealTime { ::sched_get_priority_min(SCHED_FIFO) };
        if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &lowestRealTime) == 0) {
            level_ = Level::realTime;
            return;
        }
        // PRIO_PROCESS with 0 names the calling thread on Linux.
        for (int nice = -20; nice < previousNice_; ++nice) {
            if (::setpriority(PRIO_PROCESS, 0, nice) == 0) {
                level_ = Level::raised;
                return;
            }
        }
    }

    ~RealTimePriority()
    {
        if (level_ == Level::realTime) {
            ::sched_setscheduler(0, previousPolicy_, &previousParameters_);
        } else if (level_ == Level::raised) {
            ::setpriority(PRIO_PROCESS, 0, previousNice_);
        }
    }

    RealTimePriority(const RealTimePriority&) = delete;
    RealTimePriority& operator=(const RealTimePriority&) = delete;

    Level level() const noexcept { return level_; }

    static const char* name(Level level)
    {
        switch (level) {
        case Level::realTime:
            return "real-time";
        case Level::raised:
            return "raised nice";
        case Level::ordinary:
            break;
        }
        return "ordinary";
    }

private:
    Level level_ = Level::ordinary;
    int previousPolicy_ = SCHED_OTHER;
    sched_param previousParameters_ {};
    int previousNice_ = 0;
};

} // namespace Corvale::bench
