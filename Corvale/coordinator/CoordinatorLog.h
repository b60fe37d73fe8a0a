#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything the workday coordinator logs, as "corvale.coordinator": failures
// of its detached tasks that reach no user included.
Q_DECLARE_LOGGING_CATEGORY(coordinatorLog)

} // namespace Corvale
