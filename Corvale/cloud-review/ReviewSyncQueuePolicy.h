#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// Whether a local change may enter the review-sync queue of an account.
class ReviewSyncQueuePolicy {
public:
    ReviewSyncQueuePolicy() = delete;

    // True exactly when `accountID` is not empty, sync is enabled for it, the
    // signed-in account owns the local data and the account owning it
    // (`localAccountID`) is `accountID` (exact text).
    static bool canQueue(
        const QString& accountID, const std::optional<QString>& localAccountID, bool enabled, bool ownsLocalData);
};

} // namespace Corvale
