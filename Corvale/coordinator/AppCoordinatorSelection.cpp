/*
 * Keeps the set of turns chosen for review as exclusions from turnsForReview_, so a turn counts as
 * selected unless its id is in excludedTurnIDs_. Selection changes come from whole-set
 * replacement, single toggles, drag toggles staged until the left button is released, and text
 * corrections. Each change that alters the state saves a transcript checkpoint in the
 * selectingTurns stage and then records a diagnostic event. Going back to capture clears the
 * exclusions and saves in the capturing stage.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/capture/TranscriptSegmentation.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

#include <algorithm>

namespace Corvale {

// ---- The selection

std::vector<SpeechTurn> AppCoordinator::selectedTurnsForReview() const
{
    // Keeps the order of turnsForReview_; excluded ids that match no turn change nothing.
    std::vector<SpeechTurn> selected;
    std::ranges::copy_if(turnsForReview_, std::back_inserter(selected),
        [this](const SpeechTurn& turn) { return !excludedTurnIDs_.contains(turn.id); });
    return selected;
}

std::set<Platform::Uuid> AppCoordinator::selectedTurnIDsForReview() const
{
    std::set<Platform::Uuid> ids;
    for (const SpeechTurn& turn : turnsForReview_) {
        if (!excludedTurnIDs_.contains(turn.id)) {
            ids.insert(turn.id);
        }
    }
    return ids;
}

bool AppCoordinator::isTurnSelectedForReview(const Platform::Uuid& id) const
{
    // True for any id that is not excluded, including one that matches no turn in the list.
    return !excludedTurnIDs_.contains(id);
}

QCoro::Task<> AppCoordinator::replaceTurnsSelectedForReview(std::set<Platform::Uuid> ids)
{
    // Only turns in the list can be excluded, so ids that name no turn are ignored. For example, 5
    // turns with 3 of them in ids excludes 2 and records review_selection_count_3.
    std::set<Platform::Uuid> excluded;
    for (const SpeechTurn& turn : turnsForReview_) {
        if (!ids.contains(turn.id)) {
            excluded.insert(turn.id);
        }
    }
    // An unchanged selection neither saves a checkpoint nor records an event.
    if (excluded == excludedTurnIDs_) {
        co_return;
    }
    setExcludedTurnIDs(std::move(excluded));
    const std::size_t selectedCount = turnsForReview_.size() - excludedTurnIDs_.size();
    QString event = QStringLiteral("review_selection_count_%1").arg(selectedCount);
    co_await checkpointSelection(std::move(event));
}

QCoro::Task<> AppCoordinator::selectAllTurnsForReview()
{
    std::set<Platform::Uuid> all;
    for (const SpeechTurn& turn : turnsForReview_) {
        all.insert(turn.id);
    }
    co_await replaceTurnsSelectedForReview(std::move(all));
}

QCoro::Task<> AppCoordinator::setTurn(Platform::Uuid id, bool selectedForReview)
{
    // Already in the wanted state: no checkpoint and no event.
    if (isTurnSelectedForReview(id) == selectedForReview) {
        co_return;
    }
    std::set<Platform::Uuid> excluded = excludedTurnIDs_;
    if (selectedForReview) {
        excluded.erase(id);
    } else {
        excluded.insert(id);
    }
    setExcludedTurnIDs(std::move(excluded));
    QString event = selectedForReview ? QStringLiteral("review_turn_reincluded") : QStringLiteral("review_turn_excluded");
    co_await checkpointSelection(std::move(event));
}

// ---- Drag toggle

QCoro::Task<> AppCoordinator::stageTurnsForReviewToggle(std::set<Platform::Uuid> ids)
{
    // A set: a row passed over twice in one drag is toggled once.
    std::set<Platform::Uuid> staged = pendingReviewToggleIDs_;
    for (const SpeechTurn& turn : turnsForReview_) {
        if (ids.contains(turn.id)) {
            staged.insert(turn.id);
        }
    }
    setPendingReviewToggleIDs(std::move(staged));
    if (pendingReviewToggleIDs_.empty()) {
        co_return;
    }
    if (!mouseButtonWatch_.isLeftButtonPressed()) {
        // Also what settles a drag whose release never arrived.
        co_await commitStagedReviewToggle();
        co_return;
    }
    // One monitor serves the whole drag; later calls during the drag only add ids to the pending
    // set.
    if (!reviewToggleMouseUpMonitor_) {
        setReviewToggleMouseUpMonitor(mouseButtonWatch_.watchLeftButtonRelease([self = QPointer(this)] {
            // Queued: the list gets the release before the selection changes
            // under it. One release may come once per receiver; the commit
            // after the first finds nothing staged.
            if (self) {
                Platform::qt::runOnNextTurn(self, [self] { self->runDetached(self->commitStagedReviewToggle()); });
            }
        }));
    }
}

QCoro::Task<> AppCoordinator::commitStagedReviewToggle()
{
    // Both are cleared first, so a commit from a repeated release returns at the empty check.
    if (reviewToggleMouseUpMonitor_) {
        setReviewToggleMouseUpMonitor(nullptr);
    }
    const std::set<Platform::Uuid> staged = pendingReviewToggleIDs_;
    setPendingReviewToggleIDs({});
    if (staged.empty()) {
        co_return;
    }
    std::set<Platform::Uuid> excluded = excludedTurnIDs_;
    // Each staged id flips: excluded {a} with staged {a, b} gives {b}.
    for (const Platform::Uuid& id : staged) {
        if (!excluded.erase(id)) {
            excluded.insert(id);
        }
    }
    setExcludedTurnIDs(std::move(excluded));
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    QString event = QStringLiteral("review_selection_toggled_%1").arg(staged.size());
    co_await checkpointSelection(std::move(event));
}

// ---- Correction and the way back

QCoro::Task<> AppCoordinator::correctTurn(Platform::Uuid id, QString text)
{
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    // Only a turn still in the list is corrected. Blank text is ignored rather than emptying the
    // turn.
    const auto turn = std::ranges::find(turnsForReview_, id, &SpeechTurn::id);
    if (turn == turnsForReview_.end()) {
        co_return;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    // The exclusions come from the replacement together with the turns, rather than staying as
    // they were.
    TranscriptSegmentation::Replacement replacement
        = TranscriptSegmentation::replacing(*turn, trimmed, turnsForReview_, excludedTurnIDs_);
    setTurnsForReview(std::move(replacement.turns));
    setExcludedTurnIDs(std::move(replacement.excluded));
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    QString event = QStringLiteral("review_turn_corrected");
    co_await checkpointSelection(std::move(event));
}

QCoro::Task<> AppCoordinator::returnFromReviewSelection()
{
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    // Corrections made during the selection carry over into capture.
    if (startedAt_) {
        speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
    }
    setSpeechTurnCount(static_cast<int>(turnsForReview_.size()));
    // With no exclusions, the next selection starts with every turn selected.
    setExcludedTurnIDs({});
    setReviewSelectionNotice(std::nullopt);
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::paused);
    const QPointer self(this);
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::capturing);
    if (self) {
        record(QStringLiteral("review_selection_returned_paused"));
    }
}

QCoro::Task<> AppCoordinator::checkpointSelection(QString event)
{
    // The event is recorded only if the coordinator still exists after the save.
    const QPointer self(this);
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
    if (self) {
        record(event);
    }
}

} // namespace Corvale
