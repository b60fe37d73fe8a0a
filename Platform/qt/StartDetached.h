#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace Platform::qt {

// Receives whatever a detached task threw, on the thread the task ran on.
// It must not throw itself.
using FailureHandler = std::function<void(std::exception_ptr)>;

// Lets `task` run to its end without anyone awaiting it, handing anything it
// throws (CancellationError included) to `onFailure`. QCoro would otherwise
// drop the exception of a task nobody awaits without a trace, so every
// fire-and-forget task of the application goes through here.
//
// The task has already started (QCoro tasks run eagerly up to their first
// suspension); to start work on the next turn of the event loop, call this
// from runOnNextTurn.
void startDetached(QCoro::Task<> task, FailureHandler onFailure);

} // namespace Platform::qt
