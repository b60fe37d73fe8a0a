#pragma once

#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/cloud-review/BackendPendingReview.h"
#include "Platform/json/Json.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// One account's write-ahead record of its cloud reviews: at most one review
// in flight and the finished tasks before it, newest first. A plain value:
// the workflow loads a copy, changes it and saves it whole.
struct BackendReviewJournal {
    // A stored journal with any other version is unreadable.
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    std::optional<BackendPendingReview> pending = std::nullopt;
    // The workflow keeps at most 20; the record itself sets no limit.
    std::vector<BackendReviewTask> history = {};

    // True when nothing in the journal still matters: no unfinished task, no
    // submitted text and no result that has not reached the archive. The
    // file store may then delete it after the retention period.
    bool canDeleteResolvedLocalCopy() const;

    // Compact JSON keyed by the field names; "pending" only when present,
    // "history" always (an empty array too).
    Platform::json::Json toJson() const;
    // "version" and "history" are required although they have defaults in
    // memory; a missing or null "pending" reads as none. Fails with
    // Platform::json::DecodingError.
    static BackendReviewJournal fromJson(const Platform::json::Json& object);

private:
    // A finished history entry that still holds a result not known to be in
    // the archive keeps the journal; so does any unfinished one.
    static bool historyEntryBlocksDeletion(const BackendReviewTask& task);
    bool pendingBlocksDeletion() const;
};

} // namespace Corvale
