#pragma once

#include <QLoggingCategory>

namespace Corvale {

// What the diagnostic event log itself has to say, as "corvale.diagnostics":
// events it lost and logs it could not prune.
Q_DECLARE_LOGGING_CATEGORY(diagnosticsLog)

} // namespace Corvale
