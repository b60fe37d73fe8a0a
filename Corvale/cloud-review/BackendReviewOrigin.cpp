/*
 * Converts a BackendReviewOrigin to and from a JSON object using the same keys in both directions.
 * toJson always writes the five required fields and adds each optional field only when it holds a
 * value. fromJson requires those five keys and fills an optional field only when its key is
 * present.
 */
#include "Corvale/cloud-review/BackendReviewOrigin.h"

#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace json = Platform::json;

json::Json BackendReviewOrigin::toJson() const
{
    // The date goes through json::encodeDate, and the label is written with QString::toStdString,
    // which gives UTF-8. fromJson reads these two back with require<json::Date> and requireText.
    json::Json object {
        { "sessionID", sessionID.uuidString() },
        { "startedAt", json::encodeDate(startedAt) },
        { "policyRevision", policyRevision },
        { "visibleIssueLimit", visibleIssueLimit },
        { "screeningLabel", screeningLabel.toStdString() },
    };
    // Each optional field passes through its own converter, and setOptional calls that converter
    // only when the field is set.
    json::setOptional(object, "progressBaseline", progressBaseline,
        [](const ProgressSnapshot& snapshot) { return snapshot.toJson(); });
    json::setOptional(object, "checkedFocus", checkedFocus, [](IssueType type) { return type.toJson(); });
    return object;
}

BackendReviewOrigin BackendReviewOrigin::fromJson(const json::Json& object)
{
    BackendReviewOrigin origin {
        json::require<Platform::Uuid>(object, "sessionID"),
        json::require<json::Date>(object, "startedAt"),
        json::require<std::int64_t>(object, "policyRevision"),
        json::require<std::int64_t>(object, "visibleIssueLimit"),
        Platform::qt::requireText(object, "screeningLabel"),
    };
    if (const json::Json* snapshot = json::optionalObject(object, "progressBaseline")) {
        origin.progressBaseline = ProgressSnapshot::fromJson(*snapshot);
    }
    if (const json::Json* focus = json::optionalMember(object, "checkedFocus")) {
        origin.checkedFocus = IssueType::fromJson(*focus, "checkedFocus");
    }
    return origin;
}

} // namespace Corvale
