#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"
#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/coaching/ReviewProcessingTrailItem.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Corvale/model/SpeechTurn.h"
#include "Platform/CancellationToken.h"
#include "Platform/Uuid.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

// The one review run there may be, and what the processing page shows of
// it: its stage, progress sentence, counts and tiles, replayed one excerpt
// at a time at a pace a user can follow. Every pause is cut short by the
// run's cancellation, and every step checks whether the run is still there
// after it waited.
//
// GUI thread only. Properties notify only on a real change, except the
// lists of tiles, which notify on every assignment.
class ReviewRun final : public QObject {
    Q_OBJECT

    // The one running run and its id.
    CORVALE_PRIVATE_ONCE(std::shared_ptr<Platform::CancellationSource>, reviewTask, setReviewTask)
    CORVALE_PRIVATE_ONCE(std::optional<Platform::Uuid>, reviewTaskID, setReviewTaskID)
    CORVALE_OBSERVED_ONCE(QString, reviewProgressText, setReviewProgressText)
    CORVALE_OBSERVED_ONCE(Corvale::ReviewProcessingStage, reviewStage, setReviewStage)
    CORVALE_OBSERVED_ONCE(int, reviewPreliminaryCount, setReviewPreliminaryCount)
    CORVALE_OBSERVED_ONCE(bool, reviewPreliminaryResolved, setReviewPreliminaryResolved)
    CORVALE_OBSERVED_ONCE(int, reviewRuleScannedCount, setReviewRuleScannedCount)
    CORVALE_OBSERVED_ONCE(int, reviewLocalReviewedCount, setReviewLocalReviewedCount)
    CORVALE_OBSERVED_ONCE(int, reviewLocalTotalCount, setReviewLocalTotalCount)
    CORVALE_OBSERVED_ALWAYS(QList<Corvale::ReviewProcessingItem>, reviewPreviewItems, setReviewPreviewItems)
    CORVALE_OBSERVED_ONCE(QString, reviewCurrentText, setReviewCurrentText)
    CORVALE_OBSERVED_ONCE(std::optional<Corvale::ReviewProcessingItem::State>, reviewCurrentState,
        setReviewCurrentState)
    CORVALE_OBSERVED_ALWAYS(QList<Corvale::ReviewProcessingTrailItem>, reviewRecentItems, setReviewRecentItems)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateScannedCount, setReviewCandidateScannedCount)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateSelectionTotal, setReviewCandidateSelectionTotal)
    CORVALE_OBSERVED_ONCE(int, reviewSelectedTurnCount, setReviewSelectedTurnCount)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateCount, setReviewCandidateCount)
    CORVALE_OBSERVED_ONCE(bool, reviewCandidateResolved, setReviewCandidateResolved)
    CORVALE_OBSERVED_ONCE(bool, reviewCardsResolved, setReviewCardsResolved)

public:
    // `pause` waits on the continuous clock; null waits on the event loop's
    // timers.
    explicit ReviewRun(ReviewProcessingPacer::Sleep pause, QObject* parent = nullptr);

    // ---- The run's task.
    bool hasTask() const noexcept { return reviewTask_ != nullptr; }
    const std::optional<Platform::Uuid>& taskID() const noexcept { return reviewTaskID_; }
    // Registers the run `taskID` as the one running; its cancellation.
    Platform::CancellationToken beginTask(const Platform::Uuid& taskID);
    // Asks the running task to stop; it stays registered until it ends.
    void cancelTask();
    // Forgets the task, which ends by itself.
    void letGoOfTask();
    // Cancels and forgets the task.
    void dropTask();

    // ---- The page's state.
    // Every count and tile of a run about to screen `selectedTurnCount`
    // turns, of which the rule prescreen keeps `preliminaryCount`.
    void resetProgress(int selectedTurnCount, int preliminaryCount);
    // No tiles and no excerpt under judgement, back at the first stage.
    void clearTiles();

    // ---- The page's animation.
    // The processing page's pauses; false when cancellation cut it short or
    // the run went meanwhile.
    QCoro::Task<bool> pauseReviewProcessing(std::chrono::milliseconds duration,
        Platform::CancellationToken cancellation);
    QCoro::Task<> presentRuleScreening(std::vector<SpeechTurn> turns, std::vector<CandidateMoment> assessments,
        std::vector<CandidateMoment> selectedCandidates, Platform::CancellationToken cancellation);
    QCoro::Task<> resetReviewRound(std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation);
    // The rerank's progress function; holds the run weakly.
    OnDeviceCandidateReviewer::Progress rerankProgressHandler(std::vector<CandidateMoment> candidates,
        Platform::CancellationToken cancellation);
    QCoro::Task<> presentCandidateSelection(std::vector<CandidateMoment> candidates,
        std::vector<CandidateMoment> selected, Platform::CancellationToken cancellation);
    Platform::Uuid beginReviewTrail(const QString& text);
    void finishReviewTrail(const Platform::Uuid& id, ReviewProcessingItem::State state);

private:
    QCoro::Task<> presentRerankProgress(int batchesDone, int batchCount, std::vector<CandidateMoment> batch,
        OnDeviceCandidateReviewer::ScoreMap scores, std::chrono::milliseconds stepDelay,
        Platform::CancellationToken cancellation);
    // One tile judged: evaluating, a step delay, the verdict, another delay.
    // A cut-short first delay still shows the verdict.
    QCoro::Task<> presentEvaluationStep(Platform::Uuid tileID, QString text, ReviewProcessingItem::State verdict,
        std::chrono::milliseconds stepDelay, Platform::CancellationToken cancellation);
    void updateReviewPreviewItem(const Platform::Uuid& id, const QString& text, ReviewProcessingItem::State state);
    // Keeps only the tiles of `ids`, in their order.
    void keepReviewPreviewItems(const std::set<Platform::Uuid>& ids);

    ReviewProcessingPacer::Sleep pause_;
};

} // namespace Corvale
