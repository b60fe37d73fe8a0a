#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/storage/ConsentStore.h"

namespace Corvale {

void AppCoordinator::beginSelectedTurnsReview()
{
    if (workdayState_ != WorkdayState::selectingTurns || reviewTask_ || backendReview_->busy()
        || !isLocalDataAccessible()) {
        return;
    }
    setReviewSelectionNotice(std::nullopt);
    if (!selectedTurnsForReview().empty() && !ConsentStore::cloudChoice(services_.defaults)) {
        setReviewAfterCloudConsent(true);
        setShowingCloudConsent(true);
        return;
    }
    // The run itself (screening, review, archiving) is not built yet.
}

void AppCoordinator::cancelReviewProcessing()
{
    // The capture's own wind-down shares the state and cannot be cancelled.
    if (workdayState_ != WorkdayState::finishing || isFinalizingCapture_) {
        return;
    }
    if (backendReview_->busy()) {
        // The submission ends through the backend; its run, no longer
        // current, then leaves the state alone.
        runDetached(askBackendReviewToStop());
    } else if (reviewTask_) {
        reviewTask_->cancel();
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
    setReviewTask(nullptr);
    setReviewTaskID(std::nullopt);
    setReviewStage(ReviewProcessingStage::finalizingTranscript);
    setReviewPreviewItems({});
    setReviewRecentItems({});
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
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

} // namespace Corvale
