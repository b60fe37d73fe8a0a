#pragma once

#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Corvale/model/ReviewDisplaySettings.h"
#include "Corvale/model/BackendReviewReceipt.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Corvale {

// One finished review as the application keeps it: the issues found in one
// stretch of a workday and the user's later choices about them. The coded
// form is both the sealed review file and the review-sync wire record.
//
// Only the issues, the two id sets, the next focus and the receipt change
// after creation. Ids in the sets need not name an issue of the archive (they
// then match nothing), and an issue may be dismissed and highlighted at once.
// Deliberately without equality: two archives are the same review when their
// ids are equal, not when every field is.
class ReviewArchive {
public:
    using Date = Platform::json::Date;

    // `visibleIssueLimit` is held within 1...maximumCardLimit; everything else
    // is stored as given. Producers pass empty id sets.
    ReviewArchive(Platform::Uuid id, Platform::Uuid sessionID, Date workdayStartedAt, Date reviewedAt,
        QString sourceLabel, QString screeningLabel, std::int64_t candidateCount, std::int64_t policyRevision,
        std::vector<CoachingIssue> issues, std::set<Platform::Uuid> dismissedIssueIDs,
        std::set<Platform::Uuid> highlightedIssueIDs,
        std::int64_t visibleIssueLimit = ReviewDisplaySettings::defaultCardLimit,
        std::optional<ProgressSnapshot> progressSnapshot = std::nullopt,
        std::vector<ProgressSignal> progressSignals = {}, std::optional<IssueType> nextFocusType = std::nullopt,
        std::optional<BackendReviewReceipt> backendReceipt = std::nullopt);

    // Names the archive's sealed file.
    const Platform::Uuid& id() const noexcept { return id_; }
    // The workday session the reviewed turns came from.
    const Platform::Uuid& sessionID() const noexcept { return sessionID_; }
    Date workdayStartedAt() const noexcept { return workdayStartedAt_; }
    Date reviewedAt() const noexcept { return reviewedAt_; }
    // The reviewer that produced the issues, as shown to the user.
    const QString& sourceLabel() const noexcept { return sourceLabel_; }
    // How the reviewed excerpts were screened, as shown to the user.
    const QString& screeningLabel() const noexcept { return screeningLabel_; }
    // How many excerpts were reviewed.
    std::int64_t candidateCount() const noexcept { return candidateCount_; }
    std::int64_t policyRevision() const noexcept { return policyRevision_; }
    // In the producer's order, which is the display order.
    const std::vector<CoachingIssue>& issues() const noexcept { return issues_; }
    const std::set<Platform::Uuid>& dismissedIssueIDs() const noexcept { return dismissedIssueIDs_; }
    // The user's favourites.
    const std::set<Platform::Uuid>& highlightedIssueIDs() const noexcept { return highlightedIssueIDs_; }
    // 1...8: how many non-dismissed issues are shown.
    std::int64_t visibleIssueLimit() const noexcept { return visibleIssueLimit_; }
    const std::optional<ProgressSnapshot>& progressSnapshot() const noexcept { return progressSnapshot_; }
    const std::vector<ProgressSignal>& progressSignals() const noexcept { return progressSignals_; }
    const std::optional<IssueType>& nextFocusType() const noexcept { return nextFocusType_; }
    // Present exactly when the archive came from a cloud review.
    const std::optional<BackendReviewReceipt>& backendReceipt() const noexcept { return backendReceipt_; }

    void setIssues(std::vector<CoachingIssue> issues) { issues_ = std::move(issues); }
    void setDismissedIssueIDs(std::set<Platform::Uuid> ids) { dismissedIssueIDs_ = std::move(ids); }
    void setHighlightedIssueIDs(std::set<Platform::Uuid> ids) { highlightedIssueIDs_ = std::move(ids); }
    void setNextFocusType(std::optional<IssueType> type) { nextFocusType_ = type; }
    void setBackendReceipt(std::optional<BackendReviewReceipt> receipt) { backendReceipt_ = std::move(receipt); }

    // The first visibleIssueLimit issues that are not dismissed, in stored
    // order.
    std::vector<CoachingIssue> visibleIssues() const;
    // Every highlighted issue in stored order, dismissed ones included.
    std::vector<CoachingIssue> highlightedIssues() const;

    // The sixteen field names as keys; "progressSnapshot", "nextFocusType" and
    // "backendReceipt" only when present. The id sets are arrays in ascending
    // order of their upper-case text, so one set always gives one array.
    Platform::json::Json toJson() const;
    // The eleven keys from "id" to "highlightedIssueIDs" are required; a
    // missing or mistyped one fails with Platform::json::DecodingError. A
    // missing "visibleIssueLimit" reads as 3 and a stored one is held within
    // 1...8; repeated ids in a set collapse.
    static ReviewArchive fromJson(const Platform::json::Json& object);

    // Holds a visible-issue limit within 1...maximumCardLimit.
    static std::int64_t clampedVisibleIssueLimit(std::int64_t limit);

private:
    Platform::Uuid id_;
    Platform::Uuid sessionID_;
    Date workdayStartedAt_;
    Date reviewedAt_;
    QString sourceLabel_;
    QString screeningLabel_;
    std::int64_t candidateCount_;
    std::int64_t policyRevision_;
    std::vector<CoachingIssue> issues_;
    std::set<Platform::Uuid> dismissedIssueIDs_;
    std::set<Platform::Uuid> highlightedIssueIDs_;
    std::int64_t visibleIssueLimit_;
    std::optional<ProgressSnapshot> progressSnapshot_;
    std::vector<ProgressSignal> progressSignals_;
    std::optional<IssueType> nextFocusType_;
    std::optional<BackendReviewReceipt> backendReceipt_;
};

} // namespace Corvale
