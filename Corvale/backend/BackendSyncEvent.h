#pragma once

#include "Corvale/coaching/IssueFeedback.h"
#include "Corvale/coaching/IssueType.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Corvale {

// One change of one review in the account's sync feed; also the answer to
// posting a change. Which optional fields a kind carries, and whether an
// event is applied at all, is the review sync's business: every kind decodes.
struct BackendSyncEvent {
    // Position in the account's feed.
    std::int64_t sequence = 0;
    Platform::Uuid reviewID;
    // Chosen by the device that made the change; recognises its own changes.
    QString mutationID;
    QString kind;
    std::optional<Platform::Uuid> issueID;
    std::optional<bool> selected;
    std::optional<IssueType> focusType;
    std::optional<IssueFeedback> feedbackReason;
    // The complete coded review archive of a "create" event, kept as the
    // decoded JSON object; the archive's own decoder reads it.
    std::optional<Platform::json::Json> archive;

    // Strict: a missing or mistyped required key, a UUID that does not parse
    // or a focus type or reason outside its raw values fails the event.
    static BackendSyncEvent fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
