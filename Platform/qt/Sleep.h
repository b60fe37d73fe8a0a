#pragma once

#include "Platform/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace Platform::qt {

// Suspends the calling coroutine for `duration` on the current thread's event
// loop, then resumes it there. A zero or negative duration still waits for the
// next turn of the loop. Throws CancellationError at once when the token is
// already cancelled, and on the next turn of the loop after it is cancelled
// from any thread. Durations longer than a Qt timer can hold are waited out
// in steps.
QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken cancellation);

} // namespace Platform::qt
