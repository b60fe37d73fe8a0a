#pragma once

#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/ReviewSyncMutation.h"
#include "Platform/Uuid.h"

#include <QString>

#include <optional>

namespace Corvale {

// New changes for the review-sync queue, each under a fresh mutation id. A
// queued change is never altered afterwards: the backend recognises a resent
// change by its id.
class ReviewSyncMutationFactory {
public:
    ReviewSyncMutationFactory() = delete;

    // Every field as given; which ones a kind carries is the caller's choice
    // (the workday coordinator's table of kinds).
    static ReviewSyncMutation make(Platform::Uuid reviewID, QString kind, std::optional<ReviewArchive> archive,
        std::optional<Platform::Uuid> issueID, std::optional<bool> selected, std::optional<IssueType> focusType,
        std::optional<IssueFeedback> feedbackReason);

    // "create" carrying the whole review.
    static ReviewSyncMutation creation(const ReviewArchive& archive);
    // "delete" without optional fields.
    static ReviewSyncMutation deletion(Platform::Uuid reviewID);

    // A random UUID as 36 lower-case characters with hyphens.
    static QString newMutationID();
};

} // namespace Corvale
