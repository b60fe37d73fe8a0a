#pragma once

#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/cloud-review/BackendReviewOrigin.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// The one cloud review of an account that is in flight, or finished and not
// yet replaced by the next submission. It carries everything a resubmission
// needs (the same key, the same text) and everything the archive import
// needs, so a crash or a lost answer never loses a review.
struct BackendPendingReview {
    // The backend user that owns the review; set once.
    QString userID;
    // The idempotency key of the submission; every resubmission sends it.
    QString key;
    // Also the start of the 7-day retention of a resolved journal.
    Platform::json::Date createdAt;
    // The text as submitted. Emptied when the task ends with nothing to
    // import and once its result is in the archive.
    std::vector<BackendSegment> segments;
    // The last task state the backend reported; none before the first answer.
    std::optional<BackendReviewTask> task = std::nullopt;
    // The user asked to stop; the stop is sent at the next refresh.
    bool cancellationRequested = false;
    // The archive the succeeded result was imported into.
    std::optional<Platform::Uuid> importedArchiveID = std::nullopt;
    std::optional<BackendReviewOrigin> origin = std::nullopt;

    // What the archive import needs, from the origin, the task and the
    // segments. Fails with BackendWorkflowError::invalidTask when the origin
    // or the task is missing or no segments are left; it checks neither the
    // task's state nor its account.
    BackendReviewImportContext importContext() const;

    // The field names as keys; "task", "importedArchiveID" and "origin" only
    // when present, "cancellationRequested" always.
    Platform::json::Json toJson() const;
    // Every key but the three optional ones is required. Fails with
    // Platform::json::DecodingError.
    static BackendPendingReview fromJson(const Platform::json::Json& object);
};

} // namespace Corvale
