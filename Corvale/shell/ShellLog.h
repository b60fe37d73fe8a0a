#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything the application shell logs, as "corvale.shell": failures of its
// detached tasks that reach no user included.
Q_DECLARE_LOGGING_CATEGORY(shellLog)

} // namespace Corvale
