#pragma once

#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/NextEmission.h"
#include "Platform/qt/testing/ProcessEventsUntil.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

namespace Corvale::testing {

// Lets queued reactions, and the tasks they start up to their first real
// wait, run: a few turns of the event loop.
inline void settle(int turns = 20)
{
    for (int turn = 0; turn < turns; ++turn) {
        QCoreApplication::processEvents();
    }
}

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

// Runs the event loop until `condition` holds, for work that crosses another
// thread (the storage executor); false when it still does not hold after
// kHangGuard, which only a failing test waits for. It sleeps between looks
// rather than spinning, which would take a busy machine's core from the
// thread it waits for.
inline bool eventually(const std::function<bool()>& condition)
{
    return Platform::qt::processEventsUntil(condition, kHangGuard);
}

// Ends once `condition` holds, looking again at every emission of `signal`.
template <typename Sender, typename Signal>
QCoro::Task<> untilSignalled(Sender* sender, Signal signal, std::function<bool()> condition)
{
    while (!condition()) {
        co_await NextEmission(sender, signal);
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
