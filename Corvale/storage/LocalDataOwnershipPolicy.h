#pragma once

#include "Corvale/storage/LocalDataAccessStatus.h"

#include <QString>

#include <optional>

namespace Corvale {

// The ownership decision as a pure function of the recorded owner key, the
// current account's owner key and whether data from before ownership exists.
class LocalDataOwnershipPolicy {
public:
    LocalDataOwnershipPolicy() = delete;

    // No account key decides first (unavailable, whatever else holds); then no
    // owner means needsClaim with legacy data and allowed without; then the
    // keys must be equal text, else differentAccount.
    static LocalDataAccessStatus status(
        const std::optional<QString>& ownerID, const std::optional<QString>& accountID, bool hasLegacyData);
};

} // namespace Corvale
