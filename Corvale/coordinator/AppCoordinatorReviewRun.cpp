#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/LocalReviewService.h"
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/coordinator/InProgressCount.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

#include <algorithm>

namespace Corvale {

// ---- Starting and stopping

void AppCoordinator::beginSelectedTurnsReview()
{
    if (workdayState_ != WorkdayState::selectingTurns || reviewRun_.hasTask() || backendReview_->busy()
        || !isLocalDataAccessible()) {
        return;
    }
    setReviewSelectionNotice(std::nullopt);
    if (!selectedTurnsForReview().empty() && !reviewSettings_.hasCloudChoice()) {
        reviewSettings_.requestCloudConsentBeforeReview();
        return;
    }
    setReviewSelectionSourceTurns(turnsForReview_);
    setReviewSelectionExcludedIDs(excludedTurnIDs_);
    const Platform::Uuid taskID = Platform::Uuid::random();
    const Platform::CancellationToken cancellation = reviewRun_.beginTask(taskID);
    Platform::qt::runOnNextTurn(this, [this, taskID, cancellation] {
        runDetached(runReviewTask(taskID, cancellation));
    });
}

QCoro::Task<> AppCoordinator::runReviewTask(Platform::Uuid taskID, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    InProgressCount running(this, reviewRunsInProgress_);
    try {
        co_await submitSelectedTurnsForReview(cancellation);
    } catch (...) {
        // Still let go of the task below: a run that stays registered would
        // refuse every later one.
        qCWarning(coordinatorLog) << "The review run failed:" << localizedDescription(std::current_exception());
    }
    if (self && reviewRun_.taskID() == taskID) {
        reviewRun_.letGoOfTask();
    }
}

void AppCoordinator::cancelReviewProcessing()
{
    // The capture's own wind-down shares the state and cannot be cancelled;
    // neither can a review once it is going into the history.
    if (workdayState_ != WorkdayState::finishing || isFinalizingCapture_ || localReviewsArchiving_ > 0) {
        return;
    }
    if (backendReview_->busy()) {
        // The submission ends through the backend; its run, no longer
        // current, then leaves the state alone.
        runDetached(askBackendReviewToStop());
    } else {
        reviewRun_.cancelTask();
    }
    runDetached(restoreReviewSelection());
    record(QStringLiteral("review_processing_cancelled"));
}

QCoro::Task<> AppCoordinator::askBackendReviewToStop()
{
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    co_await model->act(BackendMainReviewModel::Action::cancel, false);
}

QCoro::Task<> AppCoordinator::restoreReviewSelection()
{
    reviewRun_.letGoOfTask();
    reviewRun_.clearTiles();
    if (reviewSelectionSourceTurns_) {
        setTurnsForReview(*reviewSelectionSourceTurns_);
        if (startedAt_) {
            speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
        }
    }
    if (reviewSelectionExcludedIDs_) {
        setExcludedTurnIDs(*reviewSelectionExcludedIDs_);
    }
    setReviewSelectionSourceTurns(std::nullopt);
    setReviewSelectionExcludedIDs(std::nullopt);
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::selectingTurns);
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
}

// ---- The run

QCoro::Task<> AppCoordinator::submitSelectedTurnsForReview(Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    if (workdayState_ != WorkdayState::selectingTurns || !isLocalDataAccessible()) {
        co_return;
    }
    const std::optional<Platform::Uuid> runTaskID = reviewRun_.taskID();
    // A run goes on after an await only while nobody cancelled it, the
    // workday is still in its state and the local data still the account's.
    const auto stillRunning = [&](WorkdayState expected) {
        return self && !cancellation.isCancelled() && workdayState_ == expected && isLocalDataAccessible();
    };

    bool backendPrepared = false;
    if (reviewSettings_.cloudAnalysisAllowed() && backendReview_->configured() && !selectedTurnsForReview().empty()) {
        const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
        const bool prepared = co_await model->prepare();
        if (!self) {
            co_return;
        }
        if (!prepared) {
            setReviewSelectionNotice(model->message().isEmpty()
                    ? QStringLiteral("暂时无法开始云端复盘，已选内容会保留。")
                    : model->message());
            co_return;
        }
        if (!stillRunning(WorkdayState::selectingTurns)) {
            co_return;
        }
        backendPrepared = true;
    }

    const std::optional<QString> expectedAccount = backendReview_->accountID();
    setReviewStage(ReviewProcessingStage::preselecting);
    setReviewProgressText(QStringLiteral("正在查找值得练习的表达…"));
    setWorkdayState(WorkdayState::finishing);
    setReviewPreliminaryResolved(false);
    setReviewCandidateResolved(false);
    setReviewCardsResolved(false);
    const std::vector<SpeechTurn> selectedTurns = selectedTurnsForReview();
    if (startedAt_) {
        speechTurnBuilder_.restoreSession(*startedAt_, selectedTurns);
    }
    syncReviewSettingsFromPersistence();
    const LocalScreeningRules rules = services_.stores.coachingPolicy.load().local;
    const std::vector<CandidateMoment> assessments = CandidateSelector::assess(selectedTurns, rules);
    const std::vector<CandidateMoment> prescreened
        = CandidateSelector::select(assessments, reviewSettings_.reviewLocalLimit(), rules);
    reviewRun_.resetProgress(static_cast<int>(selectedTurns.size()), static_cast<int>(prescreened.size()));
    setReviewNotice(std::nullopt);

    co_await reviewRun_.presentRuleScreening(selectedTurns, assessments, prescreened, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }
    setReviewPreliminaryResolved(true);
    setReviewStage(ReviewProcessingStage::localReview);
    co_await reviewRun_.resetReviewRound(prescreened, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }

    setReviewProgressText(QStringLiteral("本机模型正在再次判断重点表达…"));
    Q_ASSERT(services_.engine);
    OnDeviceCandidateReviewer::Progress progress = reviewRun_.rerankProgressHandler(prescreened, cancellation);
    const OnDeviceScreeningResult screening = co_await OnDeviceCandidateReviewer::rerank(
        prescreened, std::move(progress), services_.stores.feedback, *services_.engine, services_.languageModel);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }
    if (!screening.modelUsed) {
        setReviewProgressText(screening.statusLabel);
    }
    const std::vector<CandidateMoment> finalCandidates
        = CandidateSelector::select(screening.candidates, effectiveReviewCandidateLimit(),
            services_.stores.coachingPolicy.load().local);
    co_await reviewRun_.presentCandidateSelection(screening.candidates, finalCandidates, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }

    setReviewCandidateCount(static_cast<int>(finalCandidates.size()));
    setReviewCandidateResolved(true);
    setReviewScreeningLabel(screening.statusLabel);
    record(QStringLiteral("local_model_screening_batches_%1").arg(screening.successfulBatches));
    record(QStringLiteral("workday_finishing_turns_%1_candidates_%2")
               .arg(selectedTurns.size())
               .arg(finalCandidates.size()));

    const bool cloudUsable = backendPrepared && !finalCandidates.empty() && expectedAccount && activeSessionID_
        && startedAt_;
    if (cloudUsable) {
        co_await submitToBackend(runTaskID, expectedAccount, selectedTurns, finalCandidates, screening.statusLabel);
    } else {
        co_await finishLocalReview(finalCandidates, cancellation);
    }
}

// ---- Cloud path

QCoro::Task<> AppCoordinator::submitToBackend(std::optional<Platform::Uuid> runTaskID,
    std::optional<QString> expectedAccount, std::vector<SpeechTurn> selectedTurns,
    std::vector<CandidateMoment> finalCandidates, QString screeningLabel)
{
    const QPointer self(this);
    setReviewStage(ReviewProcessingStage::cloudReview);
    setReviewProgressText(QStringLiteral("AI 正在分析选中的内容，结果会保存到历史复盘…"));
    const CoachingPolicy policy = services_.stores.coachingPolicy.load();
    const BackendReviewOrigin origin { *activeSessionID_, *startedAt_, policy.revision,
        reviewSettings_.reviewCardLimit(), std::move(screeningLabel),
        ProgressAnalyzer::snapshot(selectedTurns, {}, policy.local), reviewLibrary_.nextFocusType() };
    std::vector<BackendSegment> segments;
    for (const CandidateMoment& candidate : finalCandidates) {
        segments.push_back(BackendSegment { QString::fromStdString(candidate.id.uuidString()), candidate.redactedText });
    }
    const std::shared_ptr<BackendMainReviewModel> model = backendReview_;
    const std::optional<BackendReviewRunOutcome> outcome
        = co_await model->submit(std::move(segments), origin, reviewSettings_.cloudAnalysisAllowed(), *expectedAccount);
    if (!self || !isLocalDataAccessible()) {
        co_return;
    }
    // A cancel, a newer run or another session took over the screen
    // meanwhile, also while the history is read again: a late outcome then
    // only reaches the history.
    const auto isCurrent = [self, runTaskID, sessionID = origin.sessionID] {
        return self && runTaskID && self->reviewRun_.taskID() == runTaskID && self->activeSessionID_ == sessionID
            && self->workdayState_ == WorkdayState::finishing;
    };
    bool accepted = false;
    bool presented = false;
    if (outcome) {
        accepted = co_await acceptBackendOutcome(*outcome, [&isCurrent, &presented] {
            presented = isCurrent();
            return presented;
        });
    }
    if (!self) {
        co_return;
    }
    // Shown as the current review only when it is this session's: a review
    // of another session leaves this selection unreviewed, and marking the
    // session completed would lose it.
    if (accepted && presented && workdayState_ == WorkdayState::completed) {
        reviewedSessionID_ = origin.sessionID;
        setReviewSelectionSourceTurns(std::nullopt);
        setReviewSelectionExcludedIDs(std::nullopt);
        co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::completed);
        co_return;
    }
    if (!isCurrent()) {
        co_return;
    }
    QCoro::Task<> restore = restoreReviewSelection();
    setReviewSelectionNotice(model->message().isEmpty()
            ? QStringLiteral("云端分析暂未完成。已保留选中的内容，可以稍后再试。")
            : model->message());
    co_await std::move(restore);
}

// ---- Local path

QCoro::Task<> AppCoordinator::finishLocalReview(
    std::vector<CandidateMoment> finalCandidates, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    if (!isLocalDataAccessible()) {
        co_return;
    }
    reviewLibrary_.setRankedReviewCandidates(LocalReviewService::generate(finalCandidates, services_.stores.feedback));
    reviewLibrary_.setDismissedReviewIssueIDs({});
    setReviewSourceLabel(QStringLiteral("本机初步分析"));
    reviewLibrary_.refreshVisibleReview();
    if (reviewSettings_.cloudAnalysisAllowed() && !finalCandidates.empty()) {
        setReviewNotice(QStringLiteral("云端服务尚未就绪，当前显示本机分析结果。"));
    }
    setReviewCardsResolved(true);
    setReviewStage(ReviewProcessingStage::saving);
    if (cancellation.isCancelled() || !isLocalDataAccessible()) {
        co_return;
    }

    setReviewProgressText(QStringLiteral("正在保存本次复盘卡片…"));
    // From here the review is as good as saved, and no cancel takes the
    // workday back to its selection.
    InProgressCount archiving(this, localReviewsArchiving_);
    const std::optional<Platform::Uuid> reviewedSession = activeSessionID_;
    const bool archived = co_await archiveCurrentReview();
    if (!self) {
        co_return;
    }
    // Only a review in the history may mark its session completed: a
    // session marked so is never offered again, and with the seal failed
    // its transcript would be lost with it. A failed seal leaves the
    // selection to return to, so a cancel is possible again.
    if (!archived) {
        archiving.release();
    } else {
        reviewedSessionID_ = reviewedSession;
        co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::completed);
        if (!self) {
            co_return;
        }
    }
    const bool waited = co_await reviewRun_.pauseReviewProcessing(ReviewProcessingPacer::savingPause, cancellation);
    if (!self || workdayState_ != WorkdayState::finishing) {
        co_return;
    }
    // A saved review completes the workday whatever happened during the
    // pause: left in finishing, its only way out would be the cancel, which
    // would offer the saved selection for a second review.
    if (!archived && (!waited || !isLocalDataAccessible())) {
        co_return;
    }
    setWorkdayState(WorkdayState::completed);
    setReviewSelectionSourceTurns(std::nullopt);
    setReviewSelectionExcludedIDs(std::nullopt);
    record(QStringLiteral("workday_completed_issues_%1").arg(reviewLibrary_.dailyReview().size()));
}

} // namespace Corvale
