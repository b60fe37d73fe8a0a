#pragma once

#include "RealTimePriority.h"
#include "TickGaps.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>

namespace Corvale::bench {

// An event loop with nothing to do, on a thread of its own at the same
// priority as the measured GUI thread, ticking the same 1 ms timer: the
// longest gap it sees is what the machine's scheduling alone costs a loop
// over the same stretch of time, the floor under any GUI stall measured
// beside it. Ticks from construction, which returns once it does, to
// destruction.
class IdleLoopFloor {
public:
    IdleLoopFloor()
        : thread_(QThread::create([this] { run(); }))
    {
        thread_->start();
        ticking_.wait();
    }

    ~IdleLoopFloor()
    {
        QMetaObject::invokeMethod(loop_.load(), &QEventLoop::quit, Qt::QueuedConnection);
        thread_->wait();
    }

    IdleLoopFloor(const IdleLoopFloor&) = delete;
    IdleLoopFloor& operator=(const IdleLoopFloor&) = delete;

    TickGaps::Milliseconds longestGap() const { return gaps_.load()->longestGap(); }
    RealTimePriority::Level priority() const { return priority_.load(); }

private:
    void run()
    {
        const RealTimePriority raised;
        priority_ = raised.level();
        QEventLoop loop;
        TickGaps gaps;
        loop_ = &loop;
        gaps_ = &gaps;
        ticking_.count_down();
        loop.exec();
        // Read no more once the loop ends: the owner is in its destructor.
    }

    std::latch ticking_ { 1 };
    std::unique_ptr<QThread> thread_;
    std::atomic<QEventLoop*> loop_ { nullptr };
    std::atomic<TickGaps*> gaps_ { nullptr };
    std::atomic<RealTimePriority::Level> priority_ { RealTimePriority::Level::ordinary };
};

} // namespace Corvale::bench
