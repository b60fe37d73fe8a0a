/*
 * Drives the processing page through one review run and decides whether it ends in the cloud or
 * locally. beginSelectedTurnsReview registers a cancellation source and task id, then starts
 * runReviewTask on the next turn. submitSelectedTurnsForReview screens the selected turns by rule,
 * reranks them with the on-device model and picks the final candidates, animating every excerpt
 * through presentEvaluationStep. It then either submits them through ReviewOutcomes' cloud model
 * or builds a local review and seals it. Every await is followed by a QPointer check, and stages
 * are gated on cancellation, workday state and local data access. cancelReviewProcessing and
 * restoreReviewSelection hand the stashed selection back to the session.
 */
#include "Corvale/coordinator/ReviewRun.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/LocalReviewService.h"
#include "Corvale/coaching/ProgressAnalyzer.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/coordinator/InProgressCount.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

namespace Corvale {

namespace {

using State = ReviewProcessingItem::State;

// Duplicate ids collapse; used to filter tiles by membership.
std::set<Platform::Uuid> idsOf(const std::vector<CandidateMoment>& candidates)
{
    std::set<Platform::Uuid> ids;
    for (const CandidateMoment& candidate : candidates) {
        ids.insert(candidate.id);
    }
    return ids;
}

// One pending tile per candidate, in candidate order, showing the redacted text.
QList<ReviewProcessingItem> pendingTiles(const std::vector<CandidateMoment>& candidates)
{
    QList<ReviewProcessingItem> tiles;
    for (const CandidateMoment& candidate : candidates) {
        tiles.append(ReviewProcessingItem { candidate.id, candidate.redactedText, State::pending });
    }
    return tiles;
}

// An already finished task, returned by the progress handler when there is nothing to show.
QCoro::Task<> alreadyDone()
{
    co_return;
}

} // namespace

// Starts in the finalizingTranscript stage with a preparing text and zeroed counters, before any
// run begins.
ReviewRun::ReviewRun(Services services, WorkdaySession& session, ReviewLibrary& library, ReviewSettings& settings,
    ReviewOutcomes& outcomes, QObject* parent)
    : QObject(parent)
    , reviewTask_()
    , reviewTaskID_()
    , reviewProgressText_(QStringLiteral("正在准备本次复盘…"))
    , reviewStage_(ReviewProcessingStage::finalizingTranscript)
    , reviewPreliminaryCount_(0)
    , reviewPreliminaryResolved_(false)
    , reviewRuleScannedCount_(0)
    , reviewLocalReviewedCount_(0)
    , reviewLocalTotalCount_(0)
    , reviewPreviewItems_()
    , reviewCurrentText_()
    , reviewCurrentState_()
    , reviewRecentItems_()
    , reviewCandidateScannedCount_(0)
    , reviewCandidateSelectionTotal_(0)
    , reviewSelectedTurnCount_(0)
    , reviewCandidateCount_(0)
    , reviewCandidateResolved_(false)
    , reviewCardsResolved_(false)
    , reviewSelectionSourceTurns_()
    , reviewSelectionExcludedIDs_()
    , services_(std::move(services))
    , session_(session)
    , library_(library)
    , settings_(settings)
    , outcomes_(outcomes)
{
}

// ---- The run's task

Platform::CancellationToken ReviewRun::beginTask(const Platform::Uuid& taskID)
{
    // A new source per run; this does not cancel a previously stored one. The token is taken
    // before the source is handed to the property.
    auto task = std::make_shared<Platform::CancellationSource>();
    const Platform::CancellationToken cancellation = task->token();
    setReviewTaskID(taskID);
    setReviewTask(std::move(task));
    return cancellation;
}

void ReviewRun::cancelTask()
{
    if (reviewTask_) {
        reviewTask_->cancel();
    }
}

// Clears both the source and the id; runReviewTask compares the id to tell whether it is still the
// current run.
void ReviewRun::letGoOfTask()
{
    setReviewTask(nullptr);
    setReviewTaskID(std::nullopt);
}

// Cancels before letting go, so holders of the token see the cancellation even though the source
// is no longer stored.
void ReviewRun::dropTask()
{
    cancelTask();
    letGoOfTask();
}

// ---- The page's state

void ReviewRun::resetProgress(int selectedTurnCount, int preliminaryCount)
{
    // The local total starts at the prescreened count, since the on-device rerank covers exactly
    // those candidates.
    setReviewSelectedTurnCount(selectedTurnCount);
    setReviewPreliminaryCount(preliminaryCount);
    setReviewRuleScannedCount(0);
    setReviewLocalReviewedCount(0);
    setReviewLocalTotalCount(preliminaryCount);
    setReviewCandidateScannedCount(0);
    setReviewCandidateSelectionTotal(0);
    setReviewPreviewItems({});
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
    setReviewRecentItems({});
}

void ReviewRun::showFinalizingTranscript()
{
    setReviewStage(ReviewProcessingStage::finalizingTranscript);
    setReviewProgressText(QStringLiteral("正在等待最后一段英文转写完成…"));
}

void ReviewRun::showSavedReview(const ReviewArchive& archive)
{
    // Shows the archive's candidate count with resolved cards in the saving stage.
    setReviewCandidateCount(static_cast<int>(archive.candidateCount()));
    setReviewCardsResolved(true);
    setReviewStage(ReviewProcessingStage::saving);
}

void ReviewRun::clearTiles()
{
    // Resets stage and tiles but leaves counters and progress text as they were.
    setReviewStage(ReviewProcessingStage::finalizingTranscript);
    setReviewPreviewItems({});
    setReviewRecentItems({});
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
}

// ---- The page's animation

QCoro::Task<bool> ReviewRun::pauseReviewProcessing(
    std::chrono::milliseconds duration, Platform::CancellationToken cancellation)
{
    // A pacer is built per call from the injected pause; the result is false when the wait was cut
    // short or this object was destroyed meanwhile.
    const QPointer self(this);
    const ReviewProcessingPacer pacer(services_.pause);
    const bool waited = co_await pacer.pause(duration, cancellation);
    co_return waited && !self.isNull();
}

// Each excerpt takes two waits of stepDelay, evaluating and then its verdict, which is why
// stepDelay divides the budget by twice the count.
QCoro::Task<> ReviewRun::presentEvaluationStep(Platform::Uuid tileID, QString text, State verdict,
    std::chrono::milliseconds stepDelay, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    setReviewCurrentText(text);
    setReviewCurrentState(State::evaluating);
    const Platform::Uuid trailID = beginReviewTrail(text);
    updateReviewPreviewItem(tileID, text, State::evaluating);
    // The result of the first wait is ignored: only destruction stops the verdict from being
    // shown.
    co_await pauseReviewProcessing(stepDelay, cancellation);
    if (!self) {
        co_return;
    }
    // A cancellation during the first wait still shows the verdict.
    setReviewCurrentState(verdict);
    // Both the trail entry and the tile switch from evaluating to the verdict.
    finishReviewTrail(trailID, verdict);
    updateReviewPreviewItem(tileID, text, verdict);
    co_await pauseReviewProcessing(stepDelay, cancellation);
}

Platform::Uuid ReviewRun::beginReviewTrail(const QString& text)
{
    // The trail entry gets its own random id, so the same text shown twice makes two entries.
    const Platform::Uuid id = Platform::Uuid::random();
    QList<ReviewProcessingTrailItem> trail = reviewRecentItems_;
    ReviewProcessingTrailItem::append(trail, ReviewProcessingTrailItem { id, text, State::evaluating });
    setReviewRecentItems(std::move(trail));
    return id;
}

void ReviewRun::finishReviewTrail(const Platform::Uuid& id, State state)
{
    QList<ReviewProcessingTrailItem> trail = reviewRecentItems_;
    // The trail is only republished when replaceState reports a change; an id no longer in the
    // trail publishes nothing.
    if (ReviewProcessingTrailItem::replaceState(trail, id, state)) {
        setReviewRecentItems(std::move(trail));
    }
}

// Only the first tile with the id is replaced; an unknown id leaves the tiles and the property
// untouched.
void ReviewRun::updateReviewPreviewItem(const Platform::Uuid& id, const QString& text, State state)
{
    QList<ReviewProcessingItem> tiles = reviewPreviewItems_;
    for (ReviewProcessingItem& tile : tiles) {
        if (tile.id == id) {
            tile = ReviewProcessingItem { id, text, state };
            setReviewPreviewItems(std::move(tiles));
            return;
        }
    }
}

void ReviewRun::keepReviewPreviewItems(const std::set<Platform::Uuid>& ids)
{
    QList<ReviewProcessingItem> kept = reviewPreviewItems_;
    // Tiles not among the ids are removed, and the rest keep their order.
    kept.removeIf([&ids](const ReviewProcessingItem& tile) { return !ids.contains(tile.id); });
    setReviewPreviewItems(std::move(kept));
}

QCoro::Task<> ReviewRun::resetReviewRound(
    std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    setReviewPreviewItems(pendingTiles(candidates));
    setReviewRecentItems({});
    // One turn of the event loop, so the page draws the new tiles first.
    const Platform::CancellationToken uncancellable;
    // The zero-length wait uses a separate default token, so a cancelled run still yields one turn
    // of the event loop.
    co_await pauseReviewProcessing(std::chrono::milliseconds(0), uncancellable);
    if (!self) {
        co_return;
    }
    co_await pauseReviewProcessing(ReviewProcessingPacer::roundResetPause, cancellation);
}

QCoro::Task<> ReviewRun::presentRuleScreening(std::vector<SpeechTurn> turns, std::vector<CandidateMoment> assessments,
    std::vector<CandidateMoment> selectedCandidates, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    const auto count = static_cast<int>(turns.size());
    // No turns: no tiles, texts or counters change.
    if (count == 0) {
        co_return;
    }
    // Pointers into assessments stay valid because that vector is a parameter kept in this
    // coroutine's frame across every await.
    std::map<Platform::Uuid, const CandidateMoment*> assessmentByID;
    for (const CandidateMoment& assessment : assessments) {
        assessmentByID.emplace(assessment.id, &assessment);
    }
    QList<ReviewProcessingItem> tiles;
    for (const SpeechTurn& turn : turns) {
        tiles.append(ReviewProcessingItem { turn.id, turn.text, State::pending });
    }
    setReviewPreviewItems(std::move(tiles));
    const std::chrono::milliseconds stepDelay = ReviewProcessingPacer::stepDelay(turns.size());
    setReviewRecentItems({});

    for (int index = 0; index < count; ++index) {
        if (cancellation.isCancelled()) {
            co_return;
        }
        const SpeechTurn& turn = turns[static_cast<std::size_t>(index)];
        const auto found = assessmentByID.find(turn.id);
        // A turn without an assessment is shown as clear.
        const State verdict = found == assessmentByID.end()
            ? State::clear
            : ReviewProcessingItem::verdict(CandidateSelector::signalLevel(*found->second));
        // Example: the third of 8 turns shows 3/8, and the scanned count becomes 3.
        setReviewProgressText(QStringLiteral("本机规则预筛选 · %1/%2").arg(index + 1).arg(count));
        setReviewRuleScannedCount(index + 1);
        co_await presentEvaluationStep(turn.id, turn.text, verdict, stepDelay, cancellation);
        if (!self) {
            co_return;
        }
    }
    setReviewRuleScannedCount(count);
    setReviewProgressText(QStringLiteral("本机规则已从 %1 段中选出 %2 段").arg(count).arg(selectedCandidates.size()));
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
    co_await pauseReviewProcessing(ReviewProcessingPacer::screeningSummaryPause, cancellation);
    if (!self) {
        co_return;
    }
    // After the summary pause only the tiles of the prescreened candidates remain.
    keepReviewPreviewItems(idsOf(selectedCandidates));
    co_await pauseReviewProcessing(ReviewProcessingPacer::filterPause, cancellation);
}

OnDeviceCandidateReviewer::Progress ReviewRun::rerankProgressHandler(
    std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation)
{
    // The pace follows everything given to the rerank, not one batch.
    const std::chrono::milliseconds stepDelay = ReviewProcessingPacer::stepDelay(candidates.size());
    // The handler captures a QPointer rather than this, and checks it and the token on every batch
    // call.
    return [self = QPointer(this), stepDelay, cancellation](int batchesDone, int batchCount,
               std::vector<CandidateMoment> batch, OnDeviceCandidateReviewer::ScoreMap scores) -> QCoro::Task<> {
        if (!self || cancellation.isCancelled()) {
            return alreadyDone();
        }
        return self->presentRerankProgress(
            batchesDone, batchCount, std::move(batch), std::move(scores), stepDelay, cancellation);
    };
}

QCoro::Task<> ReviewRun::presentRerankProgress(int batchesDone, int batchCount, std::vector<CandidateMoment> batch,
    OnDeviceCandidateReviewer::ScoreMap scores, std::chrono::milliseconds stepDelay,
    Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    // A single batch gets a text without counters; otherwise it shows batchesDone of batchCount.
    setReviewProgressText(batchCount < 2 ? QStringLiteral("本机模型正在分析…")
                                         : QStringLiteral("本机模型正在分析 · %1/%2").arg(batchesDone).arg(batchCount));
    for (const CandidateMoment& candidate : batch) {
        if (cancellation.isCancelled()) {
            co_return;
        }
        // The reviewed count accumulates across batches from the zero set in resetProgress.
        setReviewLocalReviewedCount(reviewLocalReviewedCount_ + 1);
        const auto score = scores.find(candidate.id);
        // A candidate missing from the score map is judged with a score of 0.0.
        const State verdict = ReviewProcessingItem::verdict(
            CandidateSelector::signalLevel(score == scores.end() ? 0.0 : score->second));
        co_await presentEvaluationStep(candidate.id, candidate.redactedText, verdict, stepDelay, cancellation);
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<> ReviewRun::presentCandidateSelection(std::vector<CandidateMoment> candidates,
    std::vector<CandidateMoment> selected, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    // Counters, current text and trail are reset before resetReviewRound lays out one pending tile
    // per candidate.
    setReviewStage(ReviewProcessingStage::candidateSelection);
    setReviewCandidateSelectionTotal(static_cast<int>(candidates.size()));
    setReviewCandidateScannedCount(0);
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
    setReviewRecentItems({});
    co_await resetReviewRound(candidates, cancellation);
    if (!self) {
        co_return;
    }
    const std::set<Platform::Uuid> selectedIDs = idsOf(selected);
    bool narrowed = false;
    if (candidates.empty()) {
        // With no candidates the step animation is skipped, and the same filter pauses follow.
        setReviewProgressText(QStringLiteral("发现 0 段可分析内容"));
        setReviewCurrentText(QString());
        setReviewCurrentState(std::nullopt);
    } else {
        const std::chrono::milliseconds stepDelay = ReviewProcessingPacer::stepDelay(candidates.size());
        for (const CandidateMoment& candidate : candidates) {
            if (cancellation.isCancelled()) {
                co_return;
            }
            setReviewCandidateScannedCount(reviewCandidateScannedCount_ + 1);
            setReviewProgressText(QStringLiteral("综合分数与时间覆盖 · %1/%2")
                                      .arg(reviewCandidateScannedCount_)
                                      .arg(reviewCandidateSelectionTotal_));
            const State verdict = ReviewProcessingItem::verdict(CandidateSelector::signalLevel(candidate));
            co_await presentEvaluationStep(candidate.id, candidate.redactedText, verdict, stepDelay, cancellation);
            if (!self) {
                co_return;
            }
        }
        // Example: 12 candidates, 9 of them not clear, 5 selected: narrowed is true and the text
        // reports 9 narrowing to 5; with 9 selected the narrowing text is skipped.
        const auto analysable = std::count_if(candidates.begin(), candidates.end(), [](const CandidateMoment& c) {
            return CandidateSelector::signalLevel(c) != CandidateSelector::SignalLevel::clear;
        });
        narrowed = static_cast<std::ptrdiff_t>(selected.size()) < analysable;
        setReviewProgressText(narrowed
                ? QStringLiteral("发现 %1 段可分析内容，正在精选到 %2 段…").arg(analysable).arg(selected.size())
                : QStringLiteral("发现 %1 段可分析内容").arg(analysable));
        setReviewCurrentText(QString());
        setReviewCurrentState(std::nullopt);
    }
    // One pause before the tiles shrink to the selected ones, and one after, both on the run's
    // token.
    co_await pauseReviewProcessing(ReviewProcessingPacer::filterPause, cancellation);
    if (!self) {
        co_return;
    }
    keepReviewPreviewItems(selectedIDs);
    if (narrowed) {
        setReviewProgressText(QStringLiteral("已按问题程度和时间分布保留 %1 段").arg(selected.size()));
    }
    co_await pauseReviewProcessing(ReviewProcessingPacer::filterPause, cancellation);
}

// ---- Starting and stopping

void ReviewRun::beginSelectedTurnsReview()
{
    // Refused unless the workday is selecting turns, no task is registered, the cloud model is
    // idle and the local data is accessible.
    if (session_.workdayState() != WorkdayState::selectingTurns || hasTask() || outcomes_.backendReview().busy()
        || !services_.isLocalDataAccessible()) {
        return;
    }
    WorkdaySession::Selection selection = session_.takeSelectionForReview();
    // With turns selected but no cloud choice made yet, consent is requested and no task is
    // registered.
    if (!session_.selectedTurnsForReview().empty() && !settings_.hasCloudChoice()) {
        settings_.requestCloudConsentBeforeReview();
        return;
    }
    // The selection is stashed so a cancel or a failure can restore it.
    setReviewSelectionSourceTurns(std::move(selection.turns));
    setReviewSelectionExcludedIDs(std::move(selection.excluded));
    const Platform::Uuid taskID = Platform::Uuid::random();
    const Platform::CancellationToken cancellation = beginTask(taskID);
    // The token is captured by value, so the run sees a cancellation of its own source even after
    // a later run replaces it.
    Platform::qt::runOnNextTurn(
        this, [this, taskID, cancellation] { runCoordinatorTaskDetached(runReviewTask(taskID, cancellation)); });
}

QCoro::Task<> ReviewRun::runReviewTask(Platform::Uuid taskID, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    // running counts this run in reviewRunsInProgress_ while the frame lives.
    InProgressCount running(this, reviewRunsInProgress_);
    try {
        co_await submitSelectedTurnsForReview(cancellation);
    } catch (...) {
        // Still let go of the task below: a run that stays registered would
        // refuse every later one.
        qCWarning(coordinatorLog) << "The review run failed:" << localizedDescription(std::current_exception());
    }
    // Only the run whose id is still registered lets go; a newer run's task is kept.
    if (self && reviewTaskID_ == taskID) {
        letGoOfTask();
    }
}

void ReviewRun::cancelReviewProcessing()
{
    // The capture's own wind-down shares the state and cannot be cancelled;
    // neither can a review once it is going into the history.
    if (session_.workdayState() != WorkdayState::finishing || session_.isFinalizingCapture()
        || localReviewsArchiving_ > 0) {
        // Outside finishing, while the capture is still finalizing, or while a local seal is in
        // flight, a cancel does nothing.
        return;
    }
    // A busy cloud model is stopped through its cancel action; otherwise the local token is
    // cancelled. In both cases the selection is restored.
    if (outcomes_.backendReview().busy()) {
        // The submission ends through the backend; its run, no longer
        // current, then leaves the state alone.
        runCoordinatorTaskDetached(askBackendReviewToStop());
    } else {
        cancelTask();
    }
    runCoordinatorTaskDetached(restoreReviewSelection());
    Diagnostics::record(QStringLiteral("review_processing_cancelled"));
}

QCoro::Task<> ReviewRun::askBackendReviewToStop()
{
    // Held locally so a replacement during the await cannot destroy the model.
    const std::shared_ptr<BackendMainReviewModel> model = outcomes_.backendReviewModel();
    co_await model->act(BackendMainReviewModel::Action::cancel, false);
}

QCoro::Task<> ReviewRun::restoreReviewSelection(std::optional<QString> notice)
{
    // The stash is copied before forgetSelection clears it, then handed to the session along with
    // any notice.
    letGoOfTask();
    clearTiles();
    std::optional<std::vector<SpeechTurn>> turns = reviewSelectionSourceTurns_;
    std::optional<std::set<Platform::Uuid>> excluded = reviewSelectionExcludedIDs_;
    forgetSelection();
    co_await session_.restoreSelection(std::move(turns), std::move(excluded), std::move(notice));
}

void ReviewRun::forgetSelection()
{
    setReviewSelectionSourceTurns(std::nullopt);
    setReviewSelectionExcludedIDs(std::nullopt);
}

// ---- The run

QCoro::Task<> ReviewRun::submitSelectedTurnsForReview(Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    // Checked again because the run starts a turn after it was requested.
    if (session_.workdayState() != WorkdayState::selectingTurns || !services_.isLocalDataAccessible()) {
        co_return;
    }
    // Kept so the cloud path can later tell whether this run is still the registered one.
    const std::optional<Platform::Uuid> runTaskID = reviewTaskID_;
    // A run goes on after an await only while nobody cancelled it, the
    // workday is still in its state and the local data still the account's.
    const auto stillRunning = [&](WorkdayState expected) {
        return self && !cancellation.isCancelled() && session_.workdayState() == expected
            && services_.isLocalDataAccessible();
    };

    bool backendPrepared = false;
    // The cloud model is prepared only with consent, a configured model and a non-empty selection.
    if (settings_.cloudAnalysisAllowed() && outcomes_.backendReview().configured()
        && !session_.selectedTurnsForReview().empty()) {
        const std::shared_ptr<BackendMainReviewModel> model = outcomes_.backendReviewModel();
        const bool prepared = co_await model->prepare();
        if (!self) {
            co_return;
        }
        if (!prepared) {
            // A failed preparation leaves the selection as it is, with the model's message or a
            // default one.
            session_.reviewDidNotStart(model->message().isEmpty()
                    ? QStringLiteral("暂时无法开始云端复盘，已选内容会保留。")
                    : model->message());
            co_return;
        }
        if (!stillRunning(WorkdayState::selectingTurns)) {
            co_return;
        }
        backendPrepared = true;
    }

    // Read before the state changes; the cloud path runs only when an account id is present.
    const std::optional<QString> expectedAccount = outcomes_.backendReview().accountID();
    setReviewStage(ReviewProcessingStage::preselecting);
    setReviewProgressText(QStringLiteral("正在查找值得练习的表达…"));
    // From here the workday is expected to be finishing, so every later stillRunning check
    // compares against that state instead of selectingTurns.
    const std::vector<SpeechTurn> selectedTurns = session_.beginReviewOfSelection();
    setReviewPreliminaryResolved(false);
    setReviewCandidateResolved(false);
    setReviewCardsResolved(false);
    // Settings are re-read from persistence before the limits below are taken.
    settings_.syncReviewSettingsFromPersistence();
    const LocalScreeningRules rules = services_.stores.coachingPolicy.load().local;
    const std::vector<CandidateMoment> assessments = CandidateSelector::assess(selectedTurns, rules);
    // The rule prescreening is capped by the local limit and feeds the on-device rerank.
    const std::vector<CandidateMoment> prescreened
        = CandidateSelector::select(assessments, settings_.reviewLocalLimit(), rules);
    resetProgress(static_cast<int>(selectedTurns.size()), static_cast<int>(prescreened.size()));
    library_.beginReview();

    co_await presentRuleScreening(selectedTurns, assessments, prescreened, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }
    setReviewPreliminaryResolved(true);
    setReviewStage(ReviewProcessingStage::localReview);
    co_await resetReviewRound(prescreened, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }

    setReviewProgressText(QStringLiteral("本机模型正在再次判断重点表达…"));
    // The rerank dereferences the engine, so it must be set.
    Q_ASSERT(services_.engine);
    OnDeviceCandidateReviewer::Progress progress = rerankProgressHandler(prescreened, cancellation);
    const OnDeviceScreeningResult screening = co_await OnDeviceCandidateReviewer::rerank(
        prescreened, std::move(progress), services_.stores.feedback, *services_.engine, services_.languageModel);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }
    // When the model was not used, its status label replaces the progress text.
    if (!screening.modelUsed) {
        setReviewProgressText(screening.statusLabel);
    }
    // The final selection uses the reranked candidates and the effective candidate limit under the
    // policy's local rules.
    const std::vector<CandidateMoment> finalCandidates = CandidateSelector::select(
        screening.candidates, settings_.effectiveReviewCandidateLimit(), services_.stores.coachingPolicy.load().local);
    co_await presentCandidateSelection(screening.candidates, finalCandidates, cancellation);
    if (!stillRunning(WorkdayState::finishing)) {
        co_return;
    }

    setReviewCandidateCount(static_cast<int>(finalCandidates.size()));
    setReviewCandidateResolved(true);
    Diagnostics::record(QStringLiteral("local_model_screening_batches_%1").arg(screening.successfulBatches));
    Diagnostics::record(QStringLiteral("workday_finishing_turns_%1_candidates_%2")
                            .arg(selectedTurns.size())
                            .arg(finalCandidates.size()));

    // Cloud only if it was prepared, something was selected, an account was captured and the
    // session still has an id and start time.
    const bool cloudUsable = backendPrepared && !finalCandidates.empty() && expectedAccount
        && session_.activeSessionID() && session_.startedAt();
    if (cloudUsable) {
        co_await submitToBackend(runTaskID, expectedAccount, selectedTurns, finalCandidates, screening.statusLabel);
    } else {
        co_await finishLocalReview(finalCandidates, screening.statusLabel, cancellation);
    }
}

// ---- Cloud path

QCoro::Task<> ReviewRun::submitToBackend(std::optional<Platform::Uuid> runTaskID,
    std::optional<QString> expectedAccount, std::vector<SpeechTurn> selectedTurns,
    std::vector<CandidateMoment> finalCandidates, QString screeningLabel)
{
    const QPointer self(this);
    setReviewStage(ReviewProcessingStage::cloudReview);
    setReviewProgressText(QStringLiteral("AI 正在分析选中的内容，结果会保存到历史复盘…"));
    const CoachingPolicy policy = services_.stores.coachingPolicy.load();
    // The origin's snapshot is taken from the selected turns with no candidates.
    const BackendReviewOrigin origin { *session_.activeSessionID(), *session_.startedAt(), policy.revision,
        settings_.reviewCardLimit(), std::move(screeningLabel),
        ProgressAnalyzer::snapshot(selectedTurns, {}, policy.local), library_.nextFocusType() };
    std::vector<BackendSegment> segments;
    for (const CandidateMoment& candidate : finalCandidates) {
        segments.push_back(
            BackendSegment { QString::fromStdString(candidate.id.uuidString()), candidate.redactedText });
    }
    const std::shared_ptr<BackendMainReviewModel> model = outcomes_.backendReviewModel();
    const std::optional<BackendReviewRunOutcome> outcome
        = co_await model->submit(std::move(segments), origin, settings_.cloudAnalysisAllowed(), *expectedAccount);
    // Stops when the account no longer owns the local data, so the outcome is not recorded.
    if (!self || !services_.isLocalDataAccessible()) {
        co_return;
    }
    // A cancel, a newer run or another session took over the screen
    // meanwhile, also while the history is read again: a late outcome then
    // only reaches the history.
    const auto isCurrent = [self, runTaskID, sessionID = origin.sessionID] {
        // Current only while this run's id is still registered, the same session is active and the
        // workday is finishing.
        return self && runTaskID && self->reviewTaskID_ == runTaskID && self->session_.activeSessionID() == sessionID
            && self->session_.workdayState() == WorkdayState::finishing;
    };
    bool accepted = false;
    bool presented = false;
    if (outcome) {
        // presented records what the predicate answered; the references stay valid because the
        // predicate is only called during this await.
        accepted = co_await outcomes_.acceptBackendOutcome(*outcome, [&isCurrent, &presented] {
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
    if (accepted && presented && session_.workdayState() == WorkdayState::completed) {
        session_.markReviewed(origin.sessionID);
        forgetSelection();
        co_await session_.saveTranscriptCheckpoint(
            std::nullopt, session_.turnsForReview(), PersistedSessionStage::completed);
        co_return;
    }
    // A late outcome of a superseded run leaves the screen and the selection alone.
    if (!isCurrent()) {
        co_return;
    }
    co_await restoreReviewSelection(model->message().isEmpty()
            ? QStringLiteral("云端分析暂未完成。已保留选中的内容，可以稍后再试。")
            : model->message());
}

// ---- Local path

QCoro::Task<> ReviewRun::finishLocalReview(
    std::vector<CandidateMoment> finalCandidates, QString screeningLabel, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    if (!services_.isLocalDataAccessible()) {
        co_return;
    }
    // The notice is shown only when cloud analysis was allowed and candidates exist, yet the local
    // path was taken.
    library_.presentLocalReview(LocalReviewService::generate(finalCandidates, services_.stores.feedback),
        std::move(screeningLabel),
        settings_.cloudAnalysisAllowed() && !finalCandidates.empty()
            ? std::optional(QStringLiteral("云端服务尚未就绪，当前显示本机分析结果。"))
            : std::nullopt);
    setReviewCardsResolved(true);
    setReviewStage(ReviewProcessingStage::saving);
    // A cancel before saving leaves the local review shown but unsealed.
    if (cancellation.isCancelled() || !services_.isLocalDataAccessible()) {
        co_return;
    }

    setReviewProgressText(QStringLiteral("正在保存本次复盘卡片…"));
    // From here the review is as good as saved, and no cancel takes the
    // workday back to its selection.
    InProgressCount archiving(this, localReviewsArchiving_);
    // Read before sealing, so the session marked reviewed is the one that was sealed even if
    // another becomes active during the await.
    const std::optional<Platform::Uuid> reviewedSession = session_.activeSessionID();
    // reviewCandidateCount_ was set from the final selection earlier in this run.
    const bool archived = co_await outcomes_.archiveCurrentReview(reviewCandidateCount_);
    if (!self) {
        co_return;
    }
    // Only a review in the history may mark its session completed: a
    // session marked so is never offered again, and with the seal failed
    // its transcript would be lost with it. A failed seal leaves the
    // selection to return to, so a cancel is possible again.
    if (!archived) {
        // Releasing the count lets cancelReviewProcessing act again on this run.
        archiving.release();
    } else {
        session_.markReviewed(reviewedSession);
        co_await session_.saveTranscriptCheckpoint(
            std::nullopt, session_.turnsForReview(), PersistedSessionStage::completed);
        if (!self) {
            co_return;
        }
    }
    const bool waited = co_await pauseReviewProcessing(ReviewProcessingPacer::savingPause, cancellation);
    if (!self || session_.workdayState() != WorkdayState::finishing) {
        co_return;
    }
    // A saved review completes the workday whatever happened during the
    // pause: left in finishing, its only way out would be the cancel, which
    // would offer the saved selection for a second review.
    if (!archived && (!waited || !services_.isLocalDataAccessible())) {
        co_return;
    }
    // Reached when the seal succeeded, or when it failed but the saving pause ran to completion
    // with the local data still accessible.
    session_.completeWorkday();
    forgetSelection();
    // Records the size of the library's daily review at completion.
    Diagnostics::record(QStringLiteral("workday_completed_issues_%1").arg(library_.dailyReview().size()));
}

} // namespace Corvale
