#pragma once

#include "Corvale/backend/BackendSegment.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// What the import of a finished cloud review needs to know about the
// submission beyond the result itself. The cloud review workflow builds it
// from its pending review; the import reads it and never changes it.
//
// Only the progress baseline and the checked focus may change after creation.
class BackendReviewImportContext {
public:
    using Date = Platform::json::Date;

    BackendReviewImportContext(QString accountID, QString taskID, Platform::Uuid sessionID, Date startedAt,
        std::vector<BackendSegment> submitted, std::int64_t policyRevision, std::int64_t visibleIssueLimit,
        QString screeningLabel, std::optional<ProgressSnapshot> progressBaseline = std::nullopt,
        std::optional<IssueType> checkedFocus = std::nullopt);

    // The account that submitted the review.
    const QString& accountID() const noexcept { return accountID_; }
    // The backend task id.
    const QString& taskID() const noexcept { return taskID_; }
    // The workday session of the reviewed turns.
    const Platform::Uuid& sessionID() const noexcept { return sessionID_; }
    // The start of that workday session.
    Date startedAt() const noexcept { return startedAt_; }
    // The redacted excerpts as sent, in submission order.
    const std::vector<BackendSegment>& submitted() const noexcept { return submitted_; }
    // The coaching policy revision at submission.
    std::int64_t policyRevision() const noexcept { return policyRevision_; }
    // The visible-card count chosen at submission, unchecked here.
    std::int64_t visibleIssueLimit() const noexcept { return visibleIssueLimit_; }
    // Display label of the local screening.
    const QString& screeningLabel() const noexcept { return screeningLabel_; }

    // Metrics of the reviewed turns computed before submission, with no issue
    // types yet; the import fills those in from the result.
    const std::optional<ProgressSnapshot>& progressBaseline() const noexcept { return progressBaseline_; }
    void setProgressBaseline(std::optional<ProgressSnapshot> baseline) { progressBaseline_ = std::move(baseline); }

    // The next focus in force when the review was submitted.
    std::optional<IssueType> checkedFocus() const noexcept { return checkedFocus_; }
    void setCheckedFocus(std::optional<IssueType> focus) { checkedFocus_ = focus; }

    // The field names as keys; "progressBaseline" and "checkedFocus" only when
    // present.
    Platform::json::Json toJson() const;
    // The first eight keys are required; the last two read a missing key or
    // null as absent. Fails with Platform::json::DecodingError.
    static BackendReviewImportContext fromJson(const Platform::json::Json& object);

private:
    QString accountID_;
    QString taskID_;
    Platform::Uuid sessionID_;
    Date startedAt_;
    std::vector<BackendSegment> submitted_;
    std::int64_t policyRevision_;
    std::int64_t visibleIssueLimit_;
    QString screeningLabel_;
    std::optional<ProgressSnapshot> progressBaseline_;
    std::optional<IssueType> checkedFocus_;
};

} // namespace Corvale
