/*
 * Builds the archive import context from a pending review and converts the review to and from the
 * JSON kept in the journal. toJson always writes the five plain fields and adds task,
 * importedArchiveID and origin only when they are set. fromJson reads the same keys back into a
 * value built from the three required scalars.
 */
#include "Corvale/cloud-review/BackendPendingReview.h"

#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace json = Platform::json;

BackendReviewImportContext BackendPendingReview::importContext() const
{
    // The origin supplies the session fields and the task supplies its id. No segments left means
    // there is nothing to import. Each of these cases fails with the same invalidTask error
    // instead of producing an incomplete context.
    if (!origin || !task || segments.empty()) {
        throw BackendWorkflowError(BackendWorkflowError::Kind::invalidTask);
    }
    return BackendReviewImportContext(userID, task->id, origin->sessionID, origin->startedAt, segments,
        origin->policyRevision, origin->visibleIssueLimit, origin->screeningLabel, origin->progressBaseline,
        origin->checkedFocus);
}

json::Json BackendPendingReview::toJson() const
{
    json::Json list = json::Json::array();
    for (const BackendSegment& segment : segments) {
        list.push_back(segment.toJson());
    }
    json::Json object {
        { "userID", userID.toStdString() },
        { "key", key.toStdString() },
        { "createdAt", json::encodeDate(createdAt) },
        { "segments", std::move(list) },
        { "cancellationRequested", cancellationRequested },
    };
    json::setOptional(object, "task", task, [](const BackendReviewTask& value) { return value.toJson(); });
    json::setOptional(
        object, "importedArchiveID", importedArchiveID, [](const Platform::Uuid& id) { return id.uuidString(); });
    json::setOptional(object, "origin", origin, [](const BackendReviewOrigin& value) { return value.toJson(); });
    return object;
}

BackendPendingReview BackendPendingReview::fromJson(const json::Json& object)
{
    // The remaining members keep their defaults, with segments empty, until they are filled below.
    BackendPendingReview pending {
        Platform::qt::requireText(object, "userID"),
        Platform::qt::requireText(object, "key"),
        json::require<json::Date>(object, "createdAt"),
        {},
    };
    // Segments are appended in array order, so the text keeps the order in which it was submitted.
    for (const json::Json& segment : json::requireArray(object, "segments")) {
        pending.segments.push_back(BackendSegment::fromJson(segment));
    }
    pending.cancellationRequested = json::require<bool>(object, "cancellationRequested");
    // A missing task key leaves the task at its default, nullopt, as before the backend's first
    // answer.
    if (const json::Json* task = json::optionalObject(object, "task")) {
        pending.task = BackendReviewTask::fromJson(*task);
    }
    pending.importedArchiveID = json::optional<Platform::Uuid>(object, "importedArchiveID");
    if (const json::Json* origin = json::optionalObject(object, "origin")) {
        pending.origin = BackendReviewOrigin::fromJson(*origin);
    }
    return pending;
}

} // namespace Corvale
