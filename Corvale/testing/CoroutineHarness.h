#pragma once

#include "Platform/qt/WaitFor.h"
#include "Platform/testing/HangGuard.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace Corvale {

// Only ends a test that would otherwise hang: a passing test never waits for
// it, however busy the machine.
inline constexpr std::chrono::milliseconds taskTimeLimit = kHangGuard;

// Runs `task` under the test's event loop until it ends and returns its
// result or rethrows its exception. A task still running after `timeLimit`
// fails the test with a PlatformError saying so instead of hanging it.
template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeLimit = taskTimeLimit)
{
    return Platform::qt::waitFor(std::move(task), timeLimit);
}

} // namespace Corvale
