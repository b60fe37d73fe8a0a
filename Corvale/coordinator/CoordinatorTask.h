#pragma once

#include <QCoro/QCoroTask>

namespace Corvale {

// Lets a task of the coordinator's that nobody awaits run to its end; a
// failure is only logged.
void runCoordinatorTaskDetached(QCoro::Task<> task);

} // namespace Corvale
