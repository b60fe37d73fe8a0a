/*
 * Defines the logging category that the coordinator's header declares.
 */
#include "Corvale/coordinator/CoordinatorLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(coordinatorLog, "corvale.coordinator")

} // namespace Corvale
