/*
 * Encodes a ReviewArchive as one JSON object, decodes it back, and picks out the visible and
 * highlighted issues. Decoding reads each required key in turn and then the optional parts through
 * the small helpers in review_archive_coding. It hands every value to the constructor, which holds
 * the visible-issue limit in range, so an out-of-range stored limit is repaired on load rather
 * than rejected. Encoding writes both id sets as sorted text arrays, so equal sets always give
 * equal output.
 */
#include "Corvale/model/ReviewArchive.h"

#include "Platform/qt/JsonText.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace Corvale::review_archive_coding {
namespace {

using Platform::json::DecodingError;
using Platform::json::Json;
using Platform::json::requireArray;

// Sorted by text rather than relying on the set's byte order, so the array
// order is visibly the one the file format promises.
Json encodeIDs(const std::set<Platform::Uuid>& ids)
{
    // Collecting the text first and sorting it fixes the array for a given set: ids whose texts
    // are B and A are written as [A, B], whatever order the set holds them in.
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids) {
        texts.push_back(id.uuidString());
    }
    std::sort(texts.begin(), texts.end());
    return Json(texts);
}

// Each element is decoded as a Uuid with errors reported under `key`; the set drops repeats, so an
// array naming one id twice gives a single id.
std::set<Platform::Uuid> decodeIDs(const Json& object, const std::string& key)
{
    std::set<Platform::Uuid> ids;
    for (const auto& element : requireArray(object, key)) {
        ids.insert(Platform::json::decode<Platform::Uuid>(element, key));
    }
    return ids;
}

// Issues keep their array order, which becomes the display order; the key is required and one bad
// element fails the whole decode.
std::vector<CoachingIssue> decodeIssues(const Json& object)
{
    std::vector<CoachingIssue> issues;
    for (const auto& element : requireArray(object, "issues")) {
        issues.push_back(CoachingIssue::fromJson(element));
    }
    return issues;
}

// Unlike the other arrays, progressSignals may be missing or null and then reads as no signals;
// any other value goes through requireArray like the rest.
std::vector<ProgressSignal> decodeSignals(const Json& object)
{
    std::vector<ProgressSignal> signals;
    const auto it = object.find("progressSignals");
    if (it == object.end() || it->is_null()) {
        return signals;
    }
    for (const auto& element : requireArray(object, "progressSignals")) {
        signals.push_back(ProgressSignal::fromJson(element));
    }
    return signals;
}

// Decodes `key` with Record::fromJson when optionalMember finds a value for it, otherwise gives no
// record.
template <typename Record> std::optional<Record> decodeOptionalRecord(const Json& object, const std::string& key)
{
    const Json* value = Platform::json::optionalMember(object, key);
    return value ? std::optional<Record>(Record::fromJson(*value)) : std::nullopt;
}

// Same pattern as decodeOptionalRecord, except that IssueType::fromJson also takes the key name
// for its errors.
std::optional<IssueType> decodeFocus(const Json& object)
{
    const Json* value = Platform::json::optionalMember(object, "nextFocusType");
    return value ? std::optional(IssueType::fromJson(*value, "nextFocusType")) : std::nullopt;
}

} // namespace
} // namespace Corvale::review_archive_coding

namespace Corvale {

namespace json = Platform::json;
namespace coding = review_archive_coding;

// Only the visible-issue limit is changed on the way in; the issues and both id sets are kept even
// when they name different issues.
ReviewArchive::ReviewArchive(Platform::Uuid id, Platform::Uuid sessionID, Date workdayStartedAt, Date reviewedAt,
    QString sourceLabel, QString screeningLabel, std::int64_t candidateCount, std::int64_t policyRevision,
    std::vector<CoachingIssue> issues, std::set<Platform::Uuid> dismissedIssueIDs,
    std::set<Platform::Uuid> highlightedIssueIDs, std::int64_t visibleIssueLimit,
    std::optional<ProgressSnapshot> progressSnapshot, std::vector<ProgressSignal> progressSignals,
    std::optional<IssueType> nextFocusType, std::optional<BackendReviewReceipt> backendReceipt)
    : id_(id)
    , sessionID_(sessionID)
    , workdayStartedAt_(workdayStartedAt)
    , reviewedAt_(reviewedAt)
    , sourceLabel_(std::move(sourceLabel))
    , screeningLabel_(std::move(screeningLabel))
    , candidateCount_(candidateCount)
    , policyRevision_(policyRevision)
    , issues_(std::move(issues))
    , dismissedIssueIDs_(std::move(dismissedIssueIDs))
    , highlightedIssueIDs_(std::move(highlightedIssueIDs))
    , visibleIssueLimit_(clampedVisibleIssueLimit(visibleIssueLimit))
    , progressSnapshot_(std::move(progressSnapshot))
    , progressSignals_(std::move(progressSignals))
    , nextFocusType_(nextFocusType)
    , backendReceipt_(std::move(backendReceipt))
{
}

std::int64_t ReviewArchive::clampedVisibleIssueLimit(std::int64_t limit)
{
    // Values below 1 are first raised to 1, then capped at maximumCardLimit: 0 gives 1, 5 stays 5
    // and 12 gives 8.
    return std::min(ReviewDisplaySettings::maximumCardLimit, std::max<std::int64_t>(1, limit));
}

std::vector<CoachingIssue> ReviewArchive::visibleIssues() const
{
    std::vector<CoachingIssue> visible;
    for (const CoachingIssue& issue : issues_) {
        // The limit is checked before each issue, so dismissed issues use up no slots: with limit
        // 2 and issues A (dismissed), B, C, D the result is B, C. std::cmp_greater_equal compares
        // the unsigned size with the signed limit without conversion surprises.
        if (std::cmp_greater_equal(visible.size(), visibleIssueLimit_)) {
            break;
        }
        if (!dismissedIssueIDs_.contains(issue.id)) {
            visible.push_back(issue);
        }
    }
    return visible;
}

// Filters the stored issues rather than walking the id set, so ids that name no issue drop out and
// the result follows the order of issues_.
std::vector<CoachingIssue> ReviewArchive::highlightedIssues() const
{
    std::vector<CoachingIssue> highlighted;
    std::copy_if(issues_.begin(), issues_.end(), std::back_inserter(highlighted),
        [this](const CoachingIssue& issue) { return highlightedIssueIDs_.contains(issue.id); });
    return highlighted;
}

json::Json ReviewArchive::toJson() const
{
    json::Json issues = json::Json::array();
    for (const CoachingIssue& issue : issues_) {
        issues.push_back(issue.toJson());
    }
    json::Json signals = json::Json::array();
    for (const ProgressSignal& signal : progressSignals_) {
        signals.push_back(signal.toJson());
    }
    // progressSignals is written even when empty, while the three optional members below are added
    // only when they hold a value.
    json::Json object {
        { "id", id_.uuidString() },
        { "sessionID", sessionID_.uuidString() },
        { "workdayStartedAt", json::encodeDate(workdayStartedAt_) },
        { "reviewedAt", json::encodeDate(reviewedAt_) },
        { "sourceLabel", sourceLabel_.toStdString() },
        { "screeningLabel", screeningLabel_.toStdString() },
        { "candidateCount", candidateCount_ },
        { "policyRevision", policyRevision_ },
        { "issues", std::move(issues) },
        { "dismissedIssueIDs", coding::encodeIDs(dismissedIssueIDs_) },
        { "highlightedIssueIDs", coding::encodeIDs(highlightedIssueIDs_) },
        { "visibleIssueLimit", visibleIssueLimit_ },
        { "progressSignals", std::move(signals) },
    };
    // Each lambda encodes the held value; an empty optional adds no key.
    json::setOptional(object, "progressSnapshot", progressSnapshot_, [](const auto& s) { return s.toJson(); });
    json::setOptional(object, "nextFocusType", nextFocusType_, [](const auto& t) { return t.toJson(); });
    json::setOptional(object, "backendReceipt", backendReceipt_, [](const auto& r) { return r.toJson(); });
    return object;
}

// A failing required key throws before the constructor runs, so no partial archive is ever built.
ReviewArchive ReviewArchive::fromJson(const json::Json& object)
{
    auto id = json::require<Platform::Uuid>(object, "id");
    auto sessionID = json::require<Platform::Uuid>(object, "sessionID");
    auto workdayStartedAt = json::require<Date>(object, "workdayStartedAt");
    auto reviewedAt = json::require<Date>(object, "reviewedAt");
    auto sourceLabel = Platform::qt::requireText(object, "sourceLabel");
    auto screeningLabel = Platform::qt::requireText(object, "screeningLabel");
    auto candidateCount = json::require<std::int64_t>(object, "candidateCount");
    auto policyRevision = json::require<std::int64_t>(object, "policyRevision");
    auto issues = coding::decodeIssues(object);
    auto dismissed = coding::decodeIDs(object, "dismissedIssueIDs");
    auto highlighted = coding::decodeIDs(object, "highlightedIssueIDs");
    // The stored limit is not clamped here; the constructor holds it within 1...8, so 0 reads as 1
    // and 20 as 8.
    auto limit
        = json::optional<std::int64_t>(object, "visibleIssueLimit").value_or(ReviewDisplaySettings::defaultCardLimit);
    auto snapshot = coding::decodeOptionalRecord<ProgressSnapshot>(object, "progressSnapshot");
    auto signals = coding::decodeSignals(object);
    auto focus = coding::decodeFocus(object);
    auto receipt = coding::decodeOptionalRecord<BackendReviewReceipt>(object, "backendReceipt");
    return ReviewArchive(id, sessionID, workdayStartedAt, reviewedAt, std::move(sourceLabel), std::move(screeningLabel),
        candidateCount, policyRevision, std::move(issues), std::move(dismissed), std::move(highlighted), limit,
        std::move(snapshot), std::move(signals), focus, std::move(receipt));
}

} // namespace Corvale
