/*
 * Runs a coordinator task that nobody awaits, so its failure shows up only in the log.
 */
#include "Corvale/coordinator/CoordinatorTask.h"

#include "Corvale/coordinator/CoordinatorLog.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/StartDetached.h"

namespace Corvale {

void runCoordinatorTaskDetached(QCoro::Task<> task)
{
    // Only a failing task reaches the handler, which logs a description of the task's exception.
    Platform::qt::startDetached(std::move(task), [](std::exception_ptr failure) {
        qCWarning(coordinatorLog).noquote()
            << "A coordinator task failed:" << QString::fromStdString(Platform::describeException(failure));
    });
}

} // namespace Corvale
