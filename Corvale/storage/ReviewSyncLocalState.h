#pragma once

#include "Corvale/model/ReviewSyncMutation.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

// What this computer remembers of the two-way review sync of one backend
// account, sealed in "review-sync-v1.cvsync". The review sync maintains every
// field; this record enforces no limit and prunes nothing.
class ReviewSyncLocalState {
public:
    using Date = Platform::json::Date;

    // A fresh state: cursor 0, not initialized, nothing known or queued.
    explicit ReviewSyncLocalState(QString accountID)
        : accountID_(std::move(accountID))
    {
    }

    // The backend user ID this state belongs to; fixed at creation.
    const QString& accountID() const noexcept { return accountID_; }

    // Position in the server's change feed; never moves backwards.
    std::int64_t cursor = 0;
    // Set once the first sync run has queued every local review not yet
    // known, deleted or queued.
    bool initialized = false;
    // Reviews the sync has seen created.
    std::set<Platform::Uuid> knownReviewIDs;
    // Reviews the sync has seen deleted.
    std::set<Platform::Uuid> deletedReviewIDs;
    // Local changes still to be sent, oldest first.
    std::vector<ReviewSyncMutation> pending;
    // Local mutations whose feedback the feedback weights already counted, so
    // their return through the feed is not counted twice.
    std::set<QString> locallyAppliedFeedbackMutationIDs;
    // When the last sync run finished.
    std::optional<Date> lastSyncedAt;

    // Every key, empty collections as empty arrays; "lastSyncedAt" only when
    // present.
    Platform::json::Json toJson() const;
    // Only "accountID" is required; every other missing or null key takes its
    // fresh value. A key of the wrong type fails with
    // Platform::json::DecodingError.
    static ReviewSyncLocalState fromJson(const Platform::json::Json& object);

    // Equal when they would be stored alike.
    friend bool operator==(const ReviewSyncLocalState& lhs, const ReviewSyncLocalState& rhs)
    {
        return lhs.toJson() == rhs.toJson();
    }

private:
    QString accountID_;
};

} // namespace Corvale
