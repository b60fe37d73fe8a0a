#pragma once

#include "Corvale/testing/CoroutineHarness.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace Corvale::testing {

// Runs what was queued for the next turn of the event loop before this call
// (the shell starts its tasks there), up to the first await of each task.
inline void runQueuedWork()
{
    bool reached = false;
    QObject marker;
    QTimer::singleShot(0, &marker, [&reached] { reached = true; });
    // Queued calls run in order: the marker comes after the work.
    for (int turn = 0; !reached && turn < 1000; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ASSERT_TRUE(reached) << "the event loop did not reach the queued work";
}

// Ends once `condition` holds, looking again at every emission of `signal`.
template <typename Sender, typename Signal>
QCoro::Task<> untilSignalled(Sender* sender, Signal signal, std::function<bool()> condition)
{
    while (!condition()) {
        co_await qCoro(sender, signal);
    }
}

// Runs the event loop until `condition` holds after an emission of `signal`
// (or already holds), failing the test after the harness's time limit.
template <typename Sender, typename Signal>
void waitUntil(Sender* sender, Signal signal, std::function<bool()> condition)
{
    runTask(untilSignalled(sender, signal, std::move(condition)));
}

} // namespace Corvale::testing
