/*
 * Defines the logging category backendLog, named "corvale.backend", for backend code.
 */
#include "Corvale/backend/BackendLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(backendLog, "corvale.backend")

} // namespace Corvale
