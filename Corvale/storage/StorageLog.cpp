/*
 * Defines the storageLog Qt logging category under the name corvale.storage.
 */
#include "Corvale/storage/StorageLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(storageLog, "corvale.storage")

} // namespace Corvale
