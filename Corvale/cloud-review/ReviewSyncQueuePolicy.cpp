/*
 * Checks whether a local change may join an account's sync queue.
 */
#include "Corvale/cloud-review/ReviewSyncQueuePolicy.h"

namespace Corvale {

bool ReviewSyncQueuePolicy::canQueue(
    const QString& accountID, const std::optional<QString>& localAccountID, bool enabled, bool ownsLocalData)
{
    // An unset localAccountID fails before it is dereferenced.
    return !accountID.isEmpty() && enabled && ownsLocalData && localAccountID && *localAccountID == accountID;
}

} // namespace Corvale
