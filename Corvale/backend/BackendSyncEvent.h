#pragma once

#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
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
    // The whole review of a "create" event. Whether its id equals reviewID,
    // and whether a "create" without one is applied, is the review sync's
    // business.
    std::optional<ReviewArchive> archive;

    // Strict: a missing or mistyped required key, a UUID that does not parse,
    // a focus type or reason outside its raw values or an archive that does
    // not decode fails the event.
    static BackendSyncEvent fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
