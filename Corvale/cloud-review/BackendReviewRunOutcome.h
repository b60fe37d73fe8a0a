#pragma once

#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/cloud-review/BackendReviewJournal.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"

#include <variant>

namespace Corvale {

// What a run of the cloud review runner came to.
class BackendReviewRunOutcome {
public:
    enum class Kind {
        // A review is under way: its task is unknown or still running. Holds
        // the journal as last read or written.
        pending,
        // This run imported the succeeded result; holds the saved archive.
        saved,
        // The result was imported before; holds that archive's id.
        previouslySaved,
        // The task ended with nothing to import (failed, cancelled, or
        // succeeded without a result); holds the task.
        terminal,
        // The journal has no pending review.
        empty,
    };

    static BackendReviewRunOutcome pending(BackendReviewJournal journal);
    static BackendReviewRunOutcome saved(ReviewArchive archive);
    static BackendReviewRunOutcome previouslySaved(Platform::Uuid archiveID);
    static BackendReviewRunOutcome terminal(BackendReviewTask task);
    static BackendReviewRunOutcome empty();

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }

    // The payload of the matching kind; std::bad_variant_access for another.
    const BackendReviewJournal& journal() const { return std::get<BackendReviewJournal>(payload_); }
    const ReviewArchive& archive() const { return std::get<ReviewArchive>(payload_); }
    const Platform::Uuid& archiveID() const { return std::get<Platform::Uuid>(payload_); }
    const BackendReviewTask& task() const { return std::get<BackendReviewTask>(payload_); }

private:
    // In the order of Kind.
    using Payload
        = std::variant<BackendReviewJournal, ReviewArchive, Platform::Uuid, BackendReviewTask, std::monostate>;

    explicit BackendReviewRunOutcome(Payload payload)
        : payload_(std::move(payload))
    {
    }

    Payload payload_;
};

} // namespace Corvale
