/*
 * Decodes one review-sync event strictly. The required members are read first, then the optional
 * ids, flags and raw enum values. The archive is decoded last, and only when an object is present.
 * Any member that is present but fails to decode throws, so the whole event is rejected rather
 * than left partly filled.
 */
#include "Corvale/backend/BackendSyncEvent.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

namespace {

// An absent member gives nullopt. A present one goes to T::fromJson together with its key, so an
// unknown raw value throws instead of being dropped.
template <typename T> std::optional<T> optionalRawValue(const json::Json& object, const std::string& key)
{
    const json::Json* value = json::optionalMember(object, key);
    return value ? std::optional<T>(T::fromJson(*value, key)) : std::nullopt;
}

} // namespace

BackendSyncEvent BackendSyncEvent::fromJson(const json::Json& object)
{
    BackendSyncEvent event {
        json::require<std::int64_t>(object, "sequence"),
        json::require<Platform::Uuid>(object, "reviewID"),
        wire::requireText(object, "mutationID"),
        wire::requireText(object, "kind"),
        json::optional<Platform::Uuid>(object, "issueID"),
        json::optional<bool>(object, "selected"),
        optionalRawValue<IssueType>(object, "focusType"),
        optionalRawValue<IssueFeedback>(object, "feedbackReason"),
        std::nullopt,
    };
    // The archive starts empty and is filled only from an object under "archive"; a bad archive
    // fails the event.
    if (const json::Json* archive = wire::optionalObject(object, "archive")) {
        event.archive = ReviewArchive::fromJson(*archive);
    }
    return event;
}

} // namespace Corvale
