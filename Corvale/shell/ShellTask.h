#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <functional>

namespace Corvale {

// How the shell's views and handlers start an operation they do not wait
// for: on the next turn of the event loop (never inside the caller, so a
// handler never runs nested in the setter that triggered it), only while
// `context` lives, detached. A failure reaches no user here: it is recorded
// as the diagnostic event "shell_task_failed"; a cancellation is not a
// failure.
void startShellTask(QObject* context, std::function<QCoro::Task<>()> work);

// What startShellTask does with a failure, for the shell's other detached
// runs: a cancellation passes silently, anything else is logged and
// recorded.
void recordShellTaskFailure(std::exception_ptr failure);

} // namespace Corvale
