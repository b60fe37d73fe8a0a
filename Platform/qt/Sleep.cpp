#include "Platform/qt/Sleep.h"

#include <QCoro/QCoroTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <stop_token>

namespace Platform::qt {

namespace {

// Well inside the int milliseconds a QTimer interval holds.
constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

} // namespace

QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Runs on whichever thread cancels; the timer is restarted on its own
    // thread. Declared after the timer, so it is gone (and any running call
    // has returned) before the timer is destroyed; a restart still queued
    // then dies with the timer.
    const std::stop_callback wakeOnCancel(cancellation.stopToken(), [&timer] {
        QMetaObject::invokeMethod(
            &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });

    auto remaining = std::max(duration, std::chrono::milliseconds::zero());
    do {
        const auto step = std::min(remaining, kLongestStep);
        remaining -= step;
        timer.start(step);
        co_await timer;
        cancellation.throwIfCancelled();
    } while (remaining > std::chrono::milliseconds::zero());
}

} // namespace Platform::qt
