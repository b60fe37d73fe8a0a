#pragma once

#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ProgressSnapshot.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

struct BackendCoachingResult;

// Turns the validated result of a finished cloud review task into a review
// archive exactly once. The archive's id depends only on the backend, the
// account and the task, so importing the same finished task again (after a
// crash, a restart or a lost answer) finds the archive made the first time;
// its receipt ties it to the exact result, so a changed result is refused
// rather than silently replacing what the user already worked on.
//
// Pure functions of their arguments: nothing is read or saved here (the
// sealed store's importBackendReview does that). Every refusal of its own is
// BackendClientError::invalidResponse.
class BackendReviewImport {
public:
    BackendReviewImport() = delete;

    // Results from any other provider were not produced by the reviewed
    // cloud pipeline and are refused; compared case-sensitively.
    static constexpr const char* acceptedProvider = "openai";
    static constexpr const char* archiveIDVersion = "review-archive-v2";
    static constexpr std::int64_t maximumVisibleIssueLimit = 20;
    static constexpr std::int64_t maximumAnalyzedSegmentCount = 80;
    static constexpr const char16_t* sourceLabelPrefix = u"云端 AI 分析 · ";
    static constexpr const char16_t* partialAnalysisSuffix = u" · 内容较长，已优先分析重点片段";

    // The archive for `result`, or `existing` unchanged when that is the
    // archive an earlier import of the same task and the same result made.
    // `existing` is what is saved under archiveID(context, environment);
    // `progressHistory` holds earlier reviews' snapshots, newest first;
    // `analyzedSegmentCount` is the finished task's count, when it gave one.
    // Errors of the result's validation pass through unchanged.
    static ReviewArchive archive(const BackendCoachingResult& result, const BackendReviewImportContext& context,
        const BackendEnvironment& environment, const QString& provider, bool localOnly, const QString& modelLabel,
        Platform::json::Date completedAt, const std::optional<ReviewArchive>& existing,
        const std::vector<ProgressSnapshot>& progressHistory = {},
        std::optional<std::int64_t> analyzedSegmentCount = std::nullopt);

    // The stable id of the archive of this account's task on this backend,
    // the same on every computer. Cannot fail.
    static Platform::Uuid archiveID(const BackendReviewImportContext& context, const BackendEnvironment& environment);

    // 64 lower-case hexadecimal digits: SHA-256 of the result's coded form as
    // written by the canonical JSON writer (sorted keys, compact), so the same
    // result always gives the same digest.
    static QString resultDigest(const BackendCoachingResult& result);

private:
    struct Candidates {
        std::int64_t candidateCount;
        QString screeningLabel;
    };

    struct Progress {
        std::optional<ProgressSnapshot> snapshot;
        std::vector<ProgressSignal> progressSignals;
    };

    // The refusals that need nothing but the arguments, checked before the
    // result is looked at.
    static void requireImportable(BackendEnvironment::Kind environment, bool localOnly, const QString& provider,
        std::int64_t visibleIssueLimit, const QString& modelLabel);

    // How many excerpts the review covered and how the screening reads; fails
    // for a count outside 1...80.
    static Candidates candidates(
        const BackendReviewImportContext& context, std::optional<std::int64_t> analyzedSegmentCount);

    static BackendReviewReceipt receiptFor(const BackendCoachingResult& result,
        const BackendReviewImportContext& context, const BackendEnvironment& environment);

    // The baseline with the result's issue types, and what it earns against
    // `history`; nothing without a baseline.
    static Progress progress(const BackendReviewImportContext& context, const std::vector<CoachingIssue>& issues,
        const std::vector<ProgressSnapshot>& history);

    // The focus in force at submission, else the first issue's type.
    static std::optional<IssueType> nextFocus(
        const BackendReviewImportContext& context, const std::vector<CoachingIssue>& issues);

    // Every type that occurs among `issues`, once, in declaration order.
    static std::vector<IssueType> occurringTypes(const std::vector<CoachingIssue>& issues);

    friend struct BackendReviewImportTestAccess;
};

} // namespace Corvale
