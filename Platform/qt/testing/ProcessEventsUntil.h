#pragma once

#include "Platform/testing/HangGuard.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Platform::qt {

// Runs this thread's event loop until `done` holds, looking every 5 ms, or
// until `bound` (real time) has passed: for tests that wait on a real
// service. A busy machine keeps such a service waiting long, so a wait for
// what must come gives up only at the wait for a hang, the default; a
// shorter bound is for letting events come a while. Whether `done` holds in
// the end.
inline bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kHangGuard)
{
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    look.start(std::chrono::milliseconds(5));
    loop.exec();
    return done();
}

} // namespace Platform::qt
