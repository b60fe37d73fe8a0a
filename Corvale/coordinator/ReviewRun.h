#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"
#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/coaching/ReviewProcessingTrailItem.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/SpeechTurn.h"
#include "Platform/CancellationToken.h"
#include "Platform/SystemLanguageModel.h"
#include "Platform/Uuid.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class ReviewLibrary;
class ReviewOutcomes;
class ReviewSettings;
class WorkdaySession;
struct AppStores;

// The one review run there may be, and what the processing page shows of
// it: its stage, progress sentence, counts and tiles, replayed one excerpt
// at a time at a pace a user can follow. A run takes the session's selected
// turns through the rule prescreen, the on-device rerank and the final
// selection, then to the cloud review when it may, else into a local review
// sealed into the history; a cancel puts the selection back. Every pause is
// cut short by the run's cancellation, and every step checks whether the run
// is still there, the workday still in its state and the local data still
// the account's after it waited.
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
    CORVALE_OBSERVED_ONCE(
        std::optional<Corvale::ReviewProcessingItem::State>, reviewCurrentState, setReviewCurrentState)
    CORVALE_OBSERVED_ALWAYS(QList<Corvale::ReviewProcessingTrailItem>, reviewRecentItems, setReviewRecentItems)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateScannedCount, setReviewCandidateScannedCount)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateSelectionTotal, setReviewCandidateSelectionTotal)
    CORVALE_OBSERVED_ONCE(int, reviewSelectedTurnCount, setReviewSelectedTurnCount)
    CORVALE_OBSERVED_ONCE(int, reviewCandidateCount, setReviewCandidateCount)
    CORVALE_OBSERVED_ONCE(bool, reviewCandidateResolved, setReviewCandidateResolved)
    CORVALE_OBSERVED_ONCE(bool, reviewCardsResolved, setReviewCardsResolved)
    // The selection as a run found it, to return to when it ends without a
    // review.
    CORVALE_PRIVATE_ALWAYS(
        std::optional<std::vector<Corvale::SpeechTurn>>, reviewSelectionSourceTurns, setReviewSelectionSourceTurns)
    CORVALE_PRIVATE_ONCE(
        std::optional<std::set<Platform::Uuid>>, reviewSelectionExcludedIDs, setReviewSelectionExcludedIDs)

public:
    // What a run uses; every reference must outlive it.
    struct Services {
        // The processing page's pauses on the continuous clock; null waits
        // on the event loop's timers.
        ReviewProcessingPacer::Sleep pause = nullptr;
        AppStores& stores;
        // Where the on-device rerank runs; a run needs it.
        Platform::qt::Executor* engine = nullptr;
        std::shared_ptr<Platform::SystemLanguageModel> languageModel;
        // Whether the signed-in account may use the local data now.
        std::function<bool()> isLocalDataAccessible;
    };

    ReviewRun(Services services, WorkdaySession& session, ReviewLibrary& library, ReviewSettings& settings,
        ReviewOutcomes& outcomes, QObject* parent = nullptr);

    // ---- The run.
    // Starts a run of the selected turns on the next turn; asks for the
    // cloud choice first when the user never gave one.
    void beginSelectedTurnsReview();
    // Stops a running review and puts the selection back; refused once the
    // local review is going into the history.
    void cancelReviewProcessing();
    // A run is registered, or one let go of has not ended yet: a deletion
    // now would miss the archive it may still write.
    bool isRunInProgress() const noexcept { return hasTask() || reviewRunsInProgress_ > 0; }
    // The page while capture winds down before the turns are offered.
    void showFinalizingTranscript();
    // The page of a saved review shown as the current one.
    void showSavedReview(const ReviewArchive& archive);
    // What the run reads, which its page shows beside its progress: the
    // limits, the current review's cards and the cloud review model.
    const ReviewSettings& settings() const noexcept { return settings_; }
    const ReviewLibrary& library() const noexcept { return library_; }
    const ReviewOutcomes& outcomes() const noexcept { return outcomes_; }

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
    QCoro::Task<bool> pauseReviewProcessing(
        std::chrono::milliseconds duration, Platform::CancellationToken cancellation);
    QCoro::Task<> presentRuleScreening(std::vector<SpeechTurn> turns, std::vector<CandidateMoment> assessments,
        std::vector<CandidateMoment> selectedCandidates, Platform::CancellationToken cancellation);
    QCoro::Task<> resetReviewRound(std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation);
    // The rerank's progress function; holds the run weakly.
    OnDeviceCandidateReviewer::Progress rerankProgressHandler(
        std::vector<CandidateMoment> candidates, Platform::CancellationToken cancellation);
    QCoro::Task<> presentCandidateSelection(std::vector<CandidateMoment> candidates,
        std::vector<CandidateMoment> selected, Platform::CancellationToken cancellation);
    Platform::Uuid beginReviewTrail(const QString& text);
    void finishReviewTrail(const Platform::Uuid& id, ReviewProcessingItem::State state);

private:
    friend struct AppCoordinatorReviewRunTestAccess;
    friend struct CoordinatorState;

    QCoro::Task<> askBackendReviewToStop();
    // The selection as the run found it, back in selectingTurns, with
    // `notice` saying why.
    QCoro::Task<> restoreReviewSelection(std::optional<QString> notice = std::nullopt);
    // Runs the review whose id is `taskID`, then lets go of the task while
    // it is still the current one.
    QCoro::Task<> runReviewTask(Platform::Uuid taskID, Platform::CancellationToken cancellation);
    QCoro::Task<> submitSelectedTurnsForReview(Platform::CancellationToken cancellation);
    QCoro::Task<> submitToBackend(std::optional<Platform::Uuid> runTaskID, std::optional<QString> expectedAccount,
        std::vector<SpeechTurn> selectedTurns, std::vector<CandidateMoment> finalCandidates, QString screeningLabel);
    QCoro::Task<> finishLocalReview(
        std::vector<CandidateMoment> finalCandidates, QString screeningLabel, Platform::CancellationToken cancellation);
    // The run ended in a review of the session: no selection to return to.
    void forgetSelection();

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

    Services services_;
    WorkdaySession& session_;
    ReviewLibrary& library_;
    ReviewSettings& settings_;
    ReviewOutcomes& outcomes_;
    // Runs whose local review is being sealed or is sealed, until they end
    // (a failed seal lets go at once): a cancel then would return to the
    // selection of a review already saved (and synced), which the next run
    // would save and upload again.
    int localReviewsArchiving_ = 0;
    // Runs not yet ended, including those a cancel or a settings restore let
    // go of.
    int reviewRunsInProgress_ = 0;
};

} // namespace Corvale
