/*
 * Holds the submission facts a cloud review import needs and converts them to and from a JSON
 * object. toJson writes the ten fields under their own names and leaves out the two optional ones
 * when absent; fromJson reads the same keys back and fails on any missing required one.
 */
#include "Corvale/storage/BackendReviewImportContext.h"

#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace json = Platform::json;
using Platform::qt::requireText;

// Takes everything by value and moves it in; nothing is validated here, and the visible-issue
// limit is checked only at import.
BackendReviewImportContext::BackendReviewImportContext(QString accountID, QString taskID, Platform::Uuid sessionID,
    Date startedAt, std::vector<BackendSegment> submitted, std::int64_t policyRevision, std::int64_t visibleIssueLimit,
    QString screeningLabel, std::optional<ProgressSnapshot> progressBaseline, std::optional<IssueType> checkedFocus)
    : accountID_(std::move(accountID))
    , taskID_(std::move(taskID))
    , sessionID_(sessionID)
    , startedAt_(startedAt)
    , submitted_(std::move(submitted))
    , policyRevision_(policyRevision)
    , visibleIssueLimit_(visibleIssueLimit)
    , screeningLabel_(std::move(screeningLabel))
    , progressBaseline_(std::move(progressBaseline))
    , checkedFocus_(checkedFocus)
{
}

json::Json BackendReviewImportContext::toJson() const
{
    // Segments are appended in submission order, so the array keeps the order the import's
    // candidate count and issue mapping rely on.
    json::Json segments = json::Json::array();
    for (const BackendSegment& segment : submitted_) {
        segments.push_back(segment.toJson());
    }
    // Text fields are written as std::string, the session as its UUID string and the start through
    // encodeDate.
    json::Json object {
        { "accountID", accountID_.toStdString() },
        { "taskID", taskID_.toStdString() },
        { "sessionID", sessionID_.uuidString() },
        { "startedAt", json::encodeDate(startedAt_) },
        { "submitted", std::move(segments) },
        { "policyRevision", policyRevision_ },
        { "visibleIssueLimit", visibleIssueLimit_ },
        { "screeningLabel", screeningLabel_.toStdString() },
    };
    json::setOptional(object, "progressBaseline", progressBaseline_,
        [](const ProgressSnapshot& snapshot) { return snapshot.toJson(); });
    json::setOptional(object, "checkedFocus", checkedFocus_, [](IssueType type) { return type.toJson(); });
    return object;
}

BackendReviewImportContext BackendReviewImportContext::fromJson(const json::Json& object)
{
    std::vector<BackendSegment> submitted;
    // A missing array or any one segment that fails to decode fails the whole context.
    for (const json::Json& segment : json::requireArray(object, "submitted")) {
        submitted.push_back(BackendSegment::fromJson(segment));
    }
    std::optional<ProgressSnapshot> baseline;
    // A missing or null baseline leaves the optional empty rather than failing.
    if (const json::Json* snapshot = json::optionalObject(object, "progressBaseline")) {
        baseline = ProgressSnapshot::fromJson(*snapshot);
    }
    std::optional<IssueType> focus;
    if (const json::Json* value = json::optionalMember(object, "checkedFocus")) {
        // The key name is passed along with the value to IssueType::fromJson.
        focus = IssueType::fromJson(*value, "checkedFocus");
    }
    // C++ leaves the evaluation order of these arguments unspecified, so when several required
    // keys are missing, which one is reported first is not fixed.
    return BackendReviewImportContext(requireText(object, "accountID"), requireText(object, "taskID"),
        json::require<Platform::Uuid>(object, "sessionID"), json::require<Date>(object, "startedAt"),
        std::move(submitted), json::require<std::int64_t>(object, "policyRevision"),
        json::require<std::int64_t>(object, "visibleIssueLimit"), requireText(object, "screeningLabel"),
        std::move(baseline), focus);
}

} // namespace Corvale
