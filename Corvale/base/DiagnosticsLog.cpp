/*
 * Defines the logging category "corvale.diagnostics" that the header declares.
 */
#include "Corvale/base/DiagnosticsLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(diagnosticsLog, "corvale.diagnostics")

} // namespace Corvale
