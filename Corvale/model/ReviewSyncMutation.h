#pragma once

#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <optional>

namespace Corvale {

// One local change waiting in the review-sync queue until it is sent. Which
// optional fields a change carries depends on its kind ("create", "delete",
// "highlight", "dismiss" or "focus"); the review sync fills them, this record
// only keeps them.
struct ReviewSyncMutation {
    // A change that carries no optional field yet.
    ReviewSyncMutation(QString mutationID, Platform::Uuid reviewID, QString kind)
        : mutationID(std::move(mutationID))
        , reviewID(reviewID)
        , kind(std::move(kind))
    {
    }

    // Matches the identifier pattern the backend checks.
    QString mutationID;
    Platform::Uuid reviewID;
    QString kind;
    std::optional<ReviewArchive> archive;
    std::optional<Platform::Uuid> issueID;
    std::optional<bool> selected;
    std::optional<IssueType> focusType;
    std::optional<IssueFeedback> feedbackReason;

    // The field names as keys; absent optionals are left out.
    Platform::json::Json toJson() const;
    // "mutationID", "reviewID" and "kind" are required; a missing or null
    // optional reads as absent; a wrong type, an unknown issue type or
    // feedback reason fails with Platform::json::DecodingError. The kind is
    // kept as written.
    static ReviewSyncMutation fromJson(const Platform::json::Json& object);
};

} // namespace Corvale
