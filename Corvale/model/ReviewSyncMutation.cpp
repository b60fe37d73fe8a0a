/*
 * Converts one queued review-sync change to and from a JSON object. The mutation id, review id and
 * kind are always written and required on read. Each optional field is written only when held and
 * read back as absent when missing or null. The archive, issue type and feedback reason each go
 * through their own coding, so a change can carry a whole review archive.
 */
#include "Corvale/model/ReviewSyncMutation.h"

#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace {

using Platform::json::Json;

// An optional member decoded by `decode(value, key)` when present and not
// null.
template <typename T, typename Decode>
std::optional<T> optionalMember(const Json& object, const std::string& key, Decode decode)
{
    const Json* value = Platform::json::optionalMember(object, key);
    return value ? std::optional<T>(decode(*value, key)) : std::nullopt;
}

} // namespace

Platform::json::Json ReviewSyncMutation::toJson() const
{
    Json object {
        { "mutationID", mutationID.toStdString() },
        { "reviewID", reviewID.uuidString() },
        { "kind", kind.toStdString() },
    };
    Platform::json::setOptional(object, "archive", archive, [](const ReviewArchive& a) { return a.toJson(); });
    Platform::json::setOptional(object, "issueID", issueID, [](const Platform::Uuid& id) { return id.uuidString(); });
    // selected is written as a JSON boolean, so a held false is kept and told apart from an absent
    // value.
    Platform::json::setOptional(object, "selected", selected, [](bool value) { return value; });
    Platform::json::setOptional(object, "focusType", focusType, [](IssueType type) { return type.toJson(); });
    Platform::json::setOptional(
        object, "feedbackReason", feedbackReason, [](IssueFeedback reason) { return reason.toJson(); });
    return object;
}

ReviewSyncMutation ReviewSyncMutation::fromJson(const Platform::json::Json& object)
{
    ReviewSyncMutation mutation(Platform::qt::requireText(object, "mutationID"),
        Platform::json::require<Platform::Uuid>(object, "reviewID"), Platform::qt::requireText(object, "kind"));
    // The lambda drops the key argument because ReviewArchive::fromJson takes only the value.
    mutation.archive = optionalMember<ReviewArchive>(
        object, "archive", [](const Json& value, const std::string&) { return ReviewArchive::fromJson(value); });
    // Plain values go through Platform::json::optional; the local helper is needed only when a
    // decoder has to be passed in.
    mutation.issueID = Platform::json::optional<Platform::Uuid>(object, "issueID");
    mutation.selected = Platform::json::optional<bool>(object, "selected");
    // IssueType::fromJson and IssueFeedback::fromJson already take a value and a key, so they are
    // passed directly and can name the key in their errors.
    mutation.focusType = optionalMember<IssueType>(object, "focusType", IssueType::fromJson);
    mutation.feedbackReason = optionalMember<IssueFeedback>(object, "feedbackReason", IssueFeedback::fromJson);
    return mutation;
}

} // namespace Corvale
