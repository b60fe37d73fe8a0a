/*
 * Starts the shell's fire-and-forget coroutines on a later event-loop turn and sorts their
 * failures: a cancellation is ignored, and anything else is logged and recorded.
 */
#include "Corvale/shell/ShellTask.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/shell/ShellLog.h"

#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/StartDetached.h"

namespace Corvale {

void recordShellTaskFailure(std::exception_ptr failure)
{
    // Rethrowing is how the exception's type is tested. CancellationError must be caught before
    // the catch-all, or a cancellation would be recorded as a failure.
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::CancellationError&) {
        // The work was called off; that is no failure.
    } catch (...) {
        qCWarning(shellLog) << "shell task failed:"
                            << QString::fromStdString(Platform::describeException(std::current_exception()));
        Diagnostics::record(QStringLiteral("shell_task_failed"));
    }
}

void startShellTask(QObject* context, std::function<QCoro::Task<>()> work)
{
    // work() is called only on the next turn, so the coroutine is created and starts there rather
    // than inside the caller.
    Platform::qt::runOnNextTurn(
        context, [work = std::move(work)] { Platform::qt::startDetached(work(), recordShellTaskFailure); });
}

} // namespace Corvale
