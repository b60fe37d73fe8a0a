#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <functional>

namespace Corvale::testing {

// Lets queued reactions, and the tasks they start up to their first real
// wait, run: a few turns of the event loop.
inline void settle(int turns = 20)
{
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents();
    }
}

// Runs the event loop until `condition` holds, for work that crosses another
// thread (the storage executor); false when it still does not hold after a
// generous deadline, which only a failing test waits for.
inline bool eventually(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

} // namespace Corvale::testing
