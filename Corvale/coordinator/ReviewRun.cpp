#include "Corvale/coordinator/ReviewRun.h"

#include "Corvale/coaching/CandidateSelector.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"

#include <QPointer>

namespace Corvale {

namespace {

using State = ReviewProcessingItem::State;

std::set<Platform::Uuid> idsOf(const std::vector<CandidateMoment>& candidates)
{
    std::set<Platform::Uuid> ids;
    for (const CandidateMoment& candidate : candidates) {
        ids.insert(candidate.id);
    }
    return ids;
}

QList<ReviewProcessingItem> pendingTiles(const std::vector<CandidateMoment>& candidates)
{
    QList<ReviewProcessingItem> tiles;
    for (const CandidateMoment& candidate : candidates) {
        tiles.append(ReviewProcessingItem { candidate.id, candidate.redactedText, State::pending });
    }
    return tiles;
}

QCoro::Task<> alreadyDone()
{
    co_return;
}

} // namespace

ReviewRun::ReviewRun(ReviewProcessingPacer::Sleep pause, QObject* parent)
    : QObject(parent),
      reviewTask_(),
      reviewTaskID_(),
      reviewProgressText_(QStringLiteral("正在准备本次复盘…")),
      reviewStage_(ReviewProcessingStage::finalizingTranscript),
      reviewPreliminaryCount_(0),
      reviewPreliminaryResolved_(false),
      reviewRuleScannedCount_(0),
      reviewLocalReviewedCount_(0),
      reviewLocalTotalCount_(0),
      reviewPreviewItems_(),
      reviewCurrentText_(),
      reviewCurrentState_(),
      reviewRecentItems_(),
      reviewCandidateScannedCount_(0),
      reviewCandidateSelectionTotal_(0),
      reviewSelectedTurnCount_(0),
      reviewCandidateCount_(0),
      reviewCandidateResolved_(false),
      reviewCardsResolved_(false),
      pause_(std::move(pause))
{
}

// ---- The run's task

Platform::CancellationToken ReviewRun::beginTask(const Platform::Uuid& taskID)
{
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

void ReviewRun::letGoOfTask()
{
    setReviewTask(nullptr);
    setReviewTaskID(std::nullopt);
}

void ReviewRun::dropTask()
{
    cancelTask();
    letGoOfTask();
}

// ---- The page's state

void ReviewRun::resetProgress(int selectedTurnCount, int preliminaryCount)
{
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

void ReviewRun::clearTiles()
{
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
    const QPointer self(this);
    const ReviewProcessingPacer pacer(pause_);
    const bool waited = co_await pacer.pause(duration, cancellation);
    co_return waited && !self.isNull();
}

QCoro::Task<> ReviewRun::presentEvaluationStep(Platform::Uuid tileID, QString text, State verdict,
    std::chrono::milliseconds stepDelay, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    setReviewCurrentText(text);
    setReviewCurrentState(State::evaluating);
    const Platform::Uuid trailID = beginReviewTrail(text);
    updateReviewPreviewItem(tileID, text, State::evaluating);
    co_await pauseReviewProcessing(stepDelay, cancellation);
    if (!self) {
        co_return;
    }
    // A cancellation during the first wait still shows the verdict.
    setReviewCurrentState(verdict);
    finishReviewTrail(trailID, verdict);
    updateReviewPreviewItem(tileID, text, verdict);
    co_await pauseReviewProcessing(stepDelay, cancellation);
}

Platform::Uuid ReviewRun::beginReviewTrail(const QString& text)
{
    const Platform::Uuid id = Platform::Uuid::random();
    QList<ReviewProcessingTrailItem> trail = reviewRecentItems_;
    ReviewProcessingTrailItem::append(trail, ReviewProcessingTrailItem { id, text, State::evaluating });
    setReviewRecentItems(std::move(trail));
    return id;
}

void ReviewRun::finishReviewTrail(const Platform::Uuid& id, State state)
{
    QList<ReviewProcessingTrailItem> trail = reviewRecentItems_;
    if (ReviewProcessingTrailItem::replaceState(trail, id, state)) {
        setReviewRecentItems(std::move(trail));
    }
}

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
    co_await pauseReviewProcessing(std::chrono::milliseconds(0), uncancellable);
    if (!self) {
        co_return;
    }
    co_await pauseReviewProcessing(ReviewProcessingPacer::roundResetPause, cancellation);
}

QCoro::Task<> ReviewRun::presentRuleScreening(std::vector<SpeechTurn> turns,
    std::vector<CandidateMoment> assessments, std::vector<CandidateMoment> selectedCandidates,
    Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    const auto count = static_cast<int>(turns.size());
    if (count == 0) {
        co_return;
    }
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
        const State verdict = found == assessmentByID.end()
            ? State::clear
            : ReviewProcessingItem::verdict(CandidateSelector::signalLevel(*found->second));
        setReviewProgressText(QStringLiteral("本机规则预筛选 · %1/%2").arg(index + 1).arg(count));
        setReviewRuleScannedCount(index + 1);
        co_await presentEvaluationStep(turn.id, turn.text, verdict, stepDelay, cancellation);
        if (!self) {
            co_return;
        }
    }
    setReviewRuleScannedCount(count);
    setReviewProgressText(
        QStringLiteral("本机规则已从 %1 段中选出 %2 段").arg(count).arg(selectedCandidates.size()));
    setReviewCurrentText(QString());
    setReviewCurrentState(std::nullopt);
    co_await pauseReviewProcessing(ReviewProcessingPacer::screeningSummaryPause, cancellation);
    if (!self) {
        co_return;
    }
    keepReviewPreviewItems(idsOf(selectedCandidates));
    co_await pauseReviewProcessing(ReviewProcessingPacer::filterPause, cancellation);
}

OnDeviceCandidateReviewer::Progress ReviewRun::rerankProgressHandler(
    std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation)
{
    // The pace follows everything given to the rerank, not one batch.
    const std::chrono::milliseconds stepDelay = ReviewProcessingPacer::stepDelay(candidates.size());
    return [self = QPointer(this), stepDelay, cancellation](int batchesDone, int batchCount,
               std::vector<CandidateMoment> batch, OnDeviceCandidateReviewer::ScoreMap scores) -> QCoro::Task<> {
        if (!self || cancellation.isCancelled()) {
            return alreadyDone();
        }
        return self->presentRerankProgress(
            batchesDone, batchCount, std::move(batch), std::move(scores), stepDelay, cancellation);
    };
}

QCoro::Task<> ReviewRun::presentRerankProgress(int batchesDone, int batchCount,
    std::vector<CandidateMoment> batch, OnDeviceCandidateReviewer::ScoreMap scores,
    std::chrono::milliseconds stepDelay, Platform::CancellationToken cancellation)
{
    const QPointer self(this);
    setReviewProgressText(batchCount < 2
            ? QStringLiteral("本机模型正在分析…")
            : QStringLiteral("本机模型正在分析 · %1/%2").arg(batchesDone).arg(batchCount));
    for (const CandidateMoment& candidate : batch) {
        if (cancellation.isCancelled()) {
            co_return;
        }
        setReviewLocalReviewedCount(reviewLocalReviewedCount_ + 1);
        const auto score = scores.find(candidate.id);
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

} // namespace Corvale
