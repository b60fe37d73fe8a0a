/*
 * Builds a review archive from a finished cloud review's result without reading or saving
 * anything. Argument checks run first, then the result's issues are mapped, and a receipt and a
 * stable archive id are derived. When an archive already exists under that id, it is returned
 * unchanged if its id, session and receipt match, and refused otherwise. Otherwise a new archive
 * is assembled from the measured progress, the candidate count and label, and the next focus.
 */
#include "Corvale/storage/BackendReviewImport.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/crypto/Sha256.h"

#include <algorithm>

namespace Corvale {

namespace {

// Every refusal made in this file goes through here, so each one surfaces as an invalidResponse
// error.
[[noreturn]] void reject()
{
    throw BackendClientError(BackendClientError::Kind::invalidResponse);
}

// The earlier import of this very task and result: same archive, same
// session, same receipt. Anything else under this id is a conflict, never
// something to overwrite.
bool isSameImport(const ReviewArchive& existing, const Platform::Uuid& archiveID,
    const BackendReviewImportContext& context, const BackendReviewReceipt& receipt)
{
    // The receipt holds the backend URL, account, task, schema version and result digest, so a
    // result whose digest changed fails this test and is rejected.
    return existing.id() == archiveID && existing.sessionID() == context.sessionID()
        && existing.backendReceipt() == receipt;
}

} // namespace

ReviewArchive BackendReviewImport::archive(const BackendCoachingResult& result,
    const BackendReviewImportContext& context, const BackendEnvironment& environment, const QString& provider,
    bool localOnly, const QString& modelLabel, Platform::json::Date completedAt,
    const std::optional<ReviewArchive>& existing, const std::vector<ProgressSnapshot>& progressHistory,
    std::optional<std::int64_t> analyzedSegmentCount)
{
    // Runs before the issues are mapped, so bad arguments fail without touching the result; errors
    // thrown by mappedIssues pass through unchanged.
    requireImportable(environment.kind(), localOnly, provider, context.visibleIssueLimit(), modelLabel);
    std::vector<CoachingIssue> issues = result.mappedIssues(context.accountID(), context.taskID(), context.submitted());
    // The receipt is needed even on a repeated import, because it is what the existing archive is
    // compared against.
    const BackendReviewReceipt receipt = receiptFor(result, context, environment);
    const Platform::Uuid id = archiveID(context, environment);
    if (existing) {
        // The saved archive carries the user's dismissals, highlights and
        // focus; a repeated import hands it back as it is.
        if (!isSameImport(*existing, id, context, receipt)) {
            reject();
        }
        // Progress, candidates and focus are not recomputed here, so a repeat import ignores any
        // new history or segment count.
        return *existing;
    }

    Progress measured = progress(context, issues, progressHistory);
    Candidates counted = candidates(context, analyzedSegmentCount);
    const std::optional<IssueType> focus = nextFocus(context, issues);
    // The source label is the fixed prefix followed by the model label, which requireImportable
    // has already checked is non-empty.
    return ReviewArchive(id, context.sessionID(), context.startedAt(), completedAt,
        QString::fromUtf16(sourceLabelPrefix) + modelLabel, std::move(counted.screeningLabel), counted.candidateCount,
        context.policyRevision(), std::move(issues), {}, {}, context.visibleIssueLimit(), std::move(measured.snapshot),
        std::move(measured.progressSignals), focus, receipt);
}

Platform::Uuid BackendReviewImport::archiveID(
    const BackendReviewImportContext& context, const BackendEnvironment& environment)
{
    // Only the version tag, backend URL, account and task go in; the session and the result do
    // not, so a retried import of the same task lands on the same id. A different version tag
    // gives every task a different id.
    return BackendCoachingResult::stableID({
        QString::fromLatin1(archiveIDVersion),
        environment.baseURL(),
        context.accountID(),
        context.taskID(),
    });
}

QString BackendReviewImport::resultDigest(const BackendCoachingResult& result)
{
    // The digest covers only what toJson writes, so two results that differ only in fields it
    // leaves out digest alike.
    return QString::fromStdString(Platform::crypto::Sha256::hexDigest(Platform::json::write(result.toJson())));
}

void BackendReviewImport::requireImportable(BackendEnvironment::Kind environment, bool localOnly,
    const QString& provider, std::int64_t visibleIssueLimit, const QString& modelLabel)
{
    // A local environment, a local-only run or any provider other than the accepted one is
    // refused; the provider comparison is exact.
    if (environment == BackendEnvironment::Kind::local || localOnly || provider != QLatin1String(acceptedProvider)) {
        reject();
    }
    // The limit is inclusive 1 to 20, so 0 and 21 are refused.
    if (visibleIssueLimit < 1 || visibleIssueLimit > maximumVisibleIssueLimit) {
        reject();
    }
    if (modelLabel.isEmpty()) {
        reject();
    }
}

BackendReviewImport::Candidates BackendReviewImport::candidates(
    const BackendReviewImportContext& context, std::optional<std::int64_t> analyzedSegmentCount)
{
    // Without an analysed count, the candidate count is the number of submitted segments and the
    // label stays as given.
    const auto submitted = static_cast<std::int64_t>(context.submitted().size());
    if (!analyzedSegmentCount) {
        return { submitted, context.screeningLabel() };
    }
    // The count must lie within 1 to 80 whatever was submitted. For example, 30 analysed out of 50
    // submitted gives count 30 with the suffix, and 60 out of 50 gives 60 with no suffix.
    if (*analyzedSegmentCount < 1 || *analyzedSegmentCount > maximumAnalyzedSegmentCount) {
        reject();
    }
    // Fewer analysed than submitted means the backend skipped part of a long
    // submission; the label tells the user so.
    QString label = context.screeningLabel();
    if (*analyzedSegmentCount < submitted) {
        label += QString::fromUtf16(partialAnalysisSuffix);
    }
    return { *analyzedSegmentCount, label };
}

BackendReviewReceipt BackendReviewImport::receiptFor(const BackendCoachingResult& result,
    const BackendReviewImportContext& context, const BackendEnvironment& environment)
{
    return {
        environment.baseURL(),
        context.accountID(),
        context.taskID(),
        result.schemaVersion,
        resultDigest(result),
    };
}

BackendReviewImport::Progress BackendReviewImport::progress(const BackendReviewImportContext& context,
    const std::vector<CoachingIssue>& issues, const std::vector<ProgressSnapshot>& history)
{
    // Without a baseline the archive gets no snapshot and no progress signals.
    if (!context.progressBaseline()) {
        return {};
    }
    ProgressSnapshot snapshot = *context.progressBaseline();
    // The baseline's issue types are replaced by the types that occur in this result before it is
    // compared with the history.
    snapshot.issueTypes = occurringTypes(issues);
    std::vector<ProgressSignal> progressSignals
        = ProgressAnalyzer::progressSignals(snapshot, history, context.checkedFocus());
    return { std::move(snapshot), std::move(progressSignals) };
}

std::optional<IssueType> BackendReviewImport::nextFocus(
    const BackendReviewImportContext& context, const std::vector<CoachingIssue>& issues)
{
    // A focus checked at submission wins. With no focus and no issues this returns none.
    if (context.checkedFocus() || issues.empty()) {
        return context.checkedFocus();
    }
    // Which issue is first depends on the order mappedIssues returns.
    return issues.front().type;
}

std::vector<IssueType> BackendReviewImport::occurringTypes(const std::vector<CoachingIssue>& issues)
{
    std::vector<IssueType> types;
    // Walking allCases, not the issues, keeps declaration order and lists each type once even when
    // issues repeat a type; the cost is cases times issues.
    for (const IssueType type : IssueType::allCases()) {
        const bool occurs = std::any_of(
            issues.begin(), issues.end(), [type](const CoachingIssue& issue) { return issue.type == type; });
        if (occurs) {
            types.push_back(type);
        }
    }
    return types;
}

} // namespace Corvale
