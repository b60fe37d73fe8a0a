#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything the account subsystem logs, as "corvale.account": failures of
// detached account tasks and of installed hooks that reach no user.
Q_DECLARE_LOGGING_CATEGORY(accountLog)

} // namespace Corvale
