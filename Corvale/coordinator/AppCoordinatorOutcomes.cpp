/*
 * Turns finished reviews into archives and presents them. archiveCurrentReview builds a local
 * archive with a progress snapshot and signals, seals it, and puts it at the front of the history.
 * Backend outcomes that name an archive go through acceptBackendOutcome, which reloads the
 * history, finds the archive, queues a creation sync when it was newly saved, and may present it.
 * Inspection on open, network recovery and user actions all feed their outcomes into that path.
 * After each await they check again that the coordinator still exists and that local data is
 * accessible.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

bool namesArchive(const BackendReviewRunOutcome& outcome)
{
    // Only saved and previouslySaved outcomes name an archive.
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved
        || outcome.kind() == BackendReviewRunOutcome::Kind::previouslySaved;
}

Platform::Uuid namedArchiveID(const BackendReviewRunOutcome& outcome)
{
    // A saved outcome carries the whole archive; a previouslySaved one carries only its ID.
    return outcome.kind() == BackendReviewRunOutcome::Kind::saved ? outcome.archive().id() : outcome.archiveID();
}

std::vector<ProgressSnapshot> historySnapshots(const std::vector<ReviewArchive>& history)
{
    // Keeps history order and skips archives without a snapshot.
    std::vector<ProgressSnapshot> snapshots;
    for (const ReviewArchive& archive : history) {
        if (archive.progressSnapshot()) {
            snapshots.push_back(*archive.progressSnapshot());
        }
    }
    return snapshots;
}

} // namespace

// ---- A local review into the history

QCoro::Task<bool> AppCoordinator::archiveCurrentReview()
{
    // Both a session and a start time are required; otherwise nothing is sealed.
    if (!activeSessionID_ || !startedAt_) {
        co_return false;
    }
    // The snapshot uses the selected turns, the ranked candidates and the local coaching policy.
    // The signals compare it with the history before this archive is added.
    const ProgressSnapshot snapshot = ProgressAnalyzer::snapshot(selectedTurnsForReview(),
        reviewLibrary_.rankedReviewCandidates(), services_.stores.coachingPolicy.load().local);
    std::vector<ProgressSignal> progressSignals = ProgressAnalyzer::progressSignals(
        snapshot, historySnapshots(reviewLibrary_.reviewHistory()), reviewLibrary_.nextFocusType());

    // The focus stands even when the seal below fails.
    std::optional<IssueType> focus = reviewLibrary_.nextFocusType();
    // With no focus set, the first shown card's type becomes the focus. With no cards it stays
    // empty.
    if (!focus && !reviewLibrary_.dailyReview().empty()) {
        focus = reviewLibrary_.dailyReview().front().type;
    }
    setNextFocusType(focus);
    reviewLibrary_.storeNextFocus(focus);

    QString sourceLabel = reviewLibrary_.reviewSourceLabel();
    if (backendReview_->isStaging()) {
        sourceLabel += QStringLiteral("（测试）");
    }
    // Each new archive gets a fresh random ID and keeps the full ranked candidate list.
    const ReviewArchive archive(Platform::Uuid::random(), *activeSessionID_, *startedAt_, now(), sourceLabel,
        reviewLibrary_.reviewScreeningLabel(), reviewRun_.reviewCandidateCount(),
        services_.stores.coachingPolicy.load().revision,
        reviewLibrary_.rankedReviewCandidates(), {}, {}, reviewSettings_.reviewCardLimit(), snapshot, std::move(progressSignals), focus, std::nullopt);

    // The account the sealed review belongs to, should another one sign in
    // while it is sealed.
    const std::optional<QString> sealingAccountID = services_.account.accountID();
    const QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await services_.sessionStore.saveReview(archive);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    // On failure the focus stays stored from above, but the history is unchanged.
    if (failure) {
        setReviewNotice(QStringLiteral("复盘已生成，但无法加密保存历史：") + localizedDescription(failure));
        record(QStringLiteral("review_archive_save_failed"));
        co_return false;
    }
    // After an account switch while sealing, the history on screen belongs
    // to data this account may not see. The archive is on disk all the same:
    // its owner finds it in the history on their next sign-in, and its
    // upload waits in their own queue, so it is neither lost nor stranded.
    if (!isLocalDataAccessible()) {
        // Without an account ID no sync is queued.
        if (sealingAccountID) {
            reviewLibrary_.enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *sealingAccountID);
        }
        record(QStringLiteral("review_archive_saved_without_ownership"));
        co_return true;
    }
    std::vector<ReviewArchive> history = reviewLibrary_.reviewHistory();
    // Inserted at the front, where isLatestReview and reloadSyncedReviews look for the newest
    // review.
    history.insert(history.begin(), archive);
    setReviewHistory(std::move(history));
    if (const std::optional<QString> accountID = services_.account.accountID()) {
        reviewLibrary_.enqueueReviewSync(ReviewSyncMutationFactory::creation(archive), *accountID);
    }
    // A session opened meanwhile is not the one this review belongs to.
    if (activeSessionID_ == archive.sessionID()) {
        setCurrentReviewArchiveID(archive.id());
    }
    // For example, five issues give review_archive_saved_issues_5.
    record(QStringLiteral("review_archive_saved_issues_%1").arg(archive.issues().size()));
    co_return true;
}

// ---- A cloud review already in the store

QCoro::Task<bool> AppCoordinator::acceptBackendOutcome(
    BackendReviewRunOutcome outcome, std::function<bool()> presentCurrent)
{
    if (!namesArchive(outcome)) {
        co_return false;
    }
    const Platform::Uuid archiveID = namedArchiveID(outcome);
    // The history is reloaded first because the outcome's archive was written to the store outside
    // this history. A failed reload gives false.
    if (!co_await reviewLibrary_.reloadHistoryForOutcome()) {
        co_return false;
    }
    const std::optional<ReviewArchive> found = reviewLibrary_.archive(archiveID);
    if (!found) {
        co_return false;
    }
    // Only a newly saved outcome queues a creation sync.
    if (outcome.kind() == BackendReviewRunOutcome::Kind::saved) {
        if (const std::optional<QString> accountID = services_.localAccountID()) {
            reviewLibrary_.enqueueReviewSync(ReviewSyncMutationFactory::creation(*found), *accountID);
        }
    }
    // Presented only when it belongs to the active session and presentCurrent exists and returns
    // true. The callers in this file pass an empty function.
    if (activeSessionID_ && found->sessionID() == *activeSessionID_ && presentCurrent && presentCurrent()) {
        presentArchive(*found);
    }
    if (backendReview_->configured() && services_.account.configured()) {
        // Deferred to the next turn and run detached, so this coroutine does not wait on the
        // account refresh.
        Platform::qt::runOnNextTurn(this, [this] { runDetached(refreshAccount()); });
    }
    record(QStringLiteral("backend_review_archive_available"));
    co_return true;
}

void AppCoordinator::presentArchive(const ReviewArchive& archive)
{
    // Every piece of review state is taken from the archive, and the stage and workday are set to
    // their finished values.
    setCurrentReviewArchiveID(archive.id());
    reviewLibrary_.setRankedReviewCandidates(archive.issues());
    reviewLibrary_.setDismissedReviewIssueIDs(archive.dismissedIssueIDs());
    setDailyReview(archive.visibleIssues());
    setReviewSourceLabel(archive.sourceLabel());
    setReviewScreeningLabel(archive.screeningLabel());
    setReviewCandidateCount(static_cast<int>(archive.candidateCount()));
    setReviewCardsResolved(true);
    setReviewNotice(std::nullopt);
    setReviewStage(ReviewProcessingStage::saving);
    setWorkdayState(WorkdayState::completed);
    setNextFocusType(archive.nextFocusType());
    reviewLibrary_.storeNextFocus(archive.nextFocusType());
}

QCoro::Task<> AppCoordinator::refreshAccount()
{
    if (services_.restoreAccount) {
        co_await services_.restoreAccount();
    }
}

// ---- Cloud reviews that ended elsewhere

QCoro::Task<> AppCoordinator::inspectBackendReview()
{
    if (!isLocalDataAccessible()) {
        co_return;
    }
    const QPointer self(this);
    // The local shared_ptr copy keeps the model alive across the awaits even if backendReview_ is
    // replaced.
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    // Stops when inspection reports false or the coordinator is gone.
    if (!co_await model->inspect() || !self) {
        co_return;
    }
    const std::optional<BackendReviewRunOutcome> outcome = co_await model->checkOnceOnOpen();
    if (!self || !outcome) {
        co_return;
    }
    co_await acceptRecoveredOutcome(*outcome);
}

QCoro::Task<> AppCoordinator::recoverBackendReviewAfterNetworkChange()
{
    // Skipped while the model is busy.
    if (!isLocalDataAccessible() || backendReview_->busy()) {
        co_return;
    }
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    const std::optional<BackendReviewRunOutcome> outcome = co_await model->checkAfterNetworkRecovery();
    if (!self || !outcome) {
        co_return;
    }
    co_await acceptRecoveredOutcome(*outcome);
}

// The signed-in account may have changed while the model was awaited.
QCoro::Task<> AppCoordinator::acceptRecoveredOutcome(BackendReviewRunOutcome outcome)
{
    if (isLocalDataAccessible()) {
        co_await acceptBackendOutcome(std::move(outcome), {});
    }
}

void AppCoordinator::resumeBackendReview(BackendMainReviewModel::Action action)
{
    if (backendReview_->busy() || !isLocalDataAccessible()) {
        return;
    }
    // A retry needs cloud consent; without it, consent is requested and nothing runs.
    if (action == BackendMainReviewModel::Action::retry && !reviewSettings_.cloudAnalysisAllowed()) {
        reviewSettings_.requestCloudConsent();
        return;
    }
    // Deferred to the next turn and run detached.
    Platform::qt::runOnNextTurn(this, [this, action] { runDetached(runBackendReviewAction(action)); });
}

// The model and the consent are read when the action runs, not when it was
// asked for.
QCoro::Task<> AppCoordinator::runBackendReviewAction(BackendMainReviewModel::Action action)
{
    const QPointer self(this);
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    const std::optional<BackendReviewRunOutcome> outcome
        = co_await model->act(action, reviewSettings_.cloudAnalysisAllowed());
    if (!self || !outcome || !isLocalDataAccessible()) {
        co_return;
    }
    const bool opensReview = namesArchive(*outcome);
    // The archive ID is worked out before accepting, so the detail page can be opened afterwards.
    const std::optional<Platform::Uuid> archiveID
        = opensReview ? std::optional(namedArchiveID(*outcome)) : std::nullopt;
    const bool accepted = co_await acceptBackendOutcome(*outcome, {});
    // The detail page opens only when the archive was accepted and the coordinator still exists.
    if (self && accepted && archiveID) {
        setLibraryPage(ReviewLibraryPage::detail(*archiveID));
    }
}

} // namespace Corvale
