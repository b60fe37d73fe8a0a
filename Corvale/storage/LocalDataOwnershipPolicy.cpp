/*
 * Computes the access status from the recorded owner key, the account key and legacy data, in that
 * order of precedence, without reading any file.
 */
#include "Corvale/storage/LocalDataOwnershipPolicy.h"

namespace Corvale {

LocalDataAccessStatus LocalDataOwnershipPolicy::status(
    const std::optional<QString>& ownerID, const std::optional<QString>& accountID, bool hasLegacyData)
{
    if (!accountID) {
        return LocalDataAccessStatus::unavailable;
    }
    if (!ownerID) {
        return hasLegacyData ? LocalDataAccessStatus::needsClaim : LocalDataAccessStatus::allowed;
    }
    return *ownerID == *accountID ? LocalDataAccessStatus::allowed : LocalDataAccessStatus::differentAccount;
}

} // namespace Corvale
