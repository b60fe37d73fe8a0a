#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Corvale {

// The local context of a submitted cloud review: what the archive import
// needs besides the result. The workday coordinator builds it when it submits
// the selected turns; nothing in the cloud review changes it, and every field
// reaches the import context unchanged.
struct BackendReviewOrigin {
    Platform::Uuid sessionID;
    Platform::json::Date startedAt;
    std::int64_t policyRevision = 0;
    // How many review cards to show; a submission accepts 1...20.
    std::int64_t visibleIssueLimit = 0;
    QString screeningLabel;
    std::optional<ProgressSnapshot> progressBaseline = std::nullopt;
    std::optional<IssueType> checkedFocus = std::nullopt;

    // The field names as keys; the two optionals only when present.
    Platform::json::Json toJson() const;
    // The first five keys are required; a missing key or null reads as an
    // absent optional. Fails with Platform::json::DecodingError.
    static BackendReviewOrigin fromJson(const Platform::json::Json& object);
};

} // namespace Corvale
