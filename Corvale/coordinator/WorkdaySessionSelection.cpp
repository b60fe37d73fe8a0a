/*
 * Keeps the review selection as the full turn list `turnsForReview_` plus a set of excluded IDs,
 * so a turn counts as selected unless its ID is excluded. Most changes replace the exclusion set
 * through `setExcludedTurnIDs` and then go through `checkpointSelection`. That helper awaits a
 * selecting-turns checkpoint and records its event only if the session still exists afterwards.
 * Drag toggles gather IDs in `pendingReviewToggleIDs_` until the left button is up, then flip each
 * one in a single commit. `takeSelectionForReview` and `beginReviewOfSelection` hand the turns to
 * a review run, and `restoreSelection` puts them back in the `selectingTurns` state.
 */
#include "Corvale/coordinator/WorkdaySession.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/capture/TranscriptSegmentation.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Platform/qt/NextTurn.h"

#include <QPointer>

#include <algorithm>

// The selection of turns for review: which turns are in it, the drag
// toggle, corrections, the way back to capture and the selection a review
// run takes and gives back.

namespace Corvale {

// ---- The selection

std::vector<SpeechTurn> WorkdaySession::selectedTurnsForReview() const
{
    // The result keeps the order of `turnsForReview_`. An excluded ID that matches no turn has no
    // effect here.
    std::vector<SpeechTurn> selected;
    std::ranges::copy_if(turnsForReview_, std::back_inserter(selected),
        [this](const SpeechTurn& turn) { return !excludedTurnIDs_.contains(turn.id); });
    return selected;
}

std::set<Platform::Uuid> WorkdaySession::selectedTurnIDsForReview() const
{
    std::set<Platform::Uuid> ids;
    for (const SpeechTurn& turn : selectedTurnsForReview()) {
        ids.insert(turn.id);
    }
    return ids;
}

// Any ID that is not excluded counts as selected, including one that matches no turn in
// `turnsForReview_`.
bool WorkdaySession::isTurnSelectedForReview(const Platform::Uuid& id) const
{
    return !excludedTurnIDs_.contains(id);
}

QCoro::Task<> WorkdaySession::replaceTurnsSelectedForReview(std::set<Platform::Uuid> ids)
{
    // The exclusion is built as the complement of `ids` over the current turns, so IDs that match
    // no turn are dropped. With turns A, B, C and `ids` {A, Z}, excluded becomes {B, C}.
    std::set<Platform::Uuid> excluded;
    for (const SpeechTurn& turn : turnsForReview_) {
        if (!ids.contains(turn.id)) {
            excluded.insert(turn.id);
        }
    }
    // An unchanged exclusion writes no checkpoint and records no event.
    if (excluded == excludedTurnIDs_) {
        co_return;
    }
    setExcludedTurnIDs(std::move(excluded));
    // The subtraction holds because the complement above only excludes IDs of listed turns. With 5
    // turns and 2 excluded, the event ends in `_3`.
    const std::size_t selectedCount = turnsForReview_.size() - excludedTurnIDs_.size();
    QString event = QStringLiteral("review_selection_count_%1").arg(selectedCount);
    co_await checkpointSelection(std::move(event));
}

QCoro::Task<> WorkdaySession::selectAllTurnsForReview()
{
    std::set<Platform::Uuid> all;
    for (const SpeechTurn& turn : turnsForReview_) {
        all.insert(turn.id);
    }
    co_await replaceTurnsSelectedForReview(std::move(all));
}

QCoro::Task<> WorkdaySession::setTurn(Platform::Uuid id, bool selectedForReview)
{
    // A turn already in the asked state returns without a checkpoint or an event.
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
    QString event
        = selectedForReview ? QStringLiteral("review_turn_reincluded") : QStringLiteral("review_turn_excluded");
    co_await checkpointSelection(std::move(event));
}

// ---- Drag toggle

QCoro::Task<> WorkdaySession::stageTurnsForReviewToggle(std::set<Platform::Uuid> ids)
{
    // Staging happens only while turns are being selected; in any other state the drag is ignored.
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    // A set: a row passed over twice in one drag is toggled once.
    std::set<Platform::Uuid> staged = pendingReviewToggleIDs_;
    // Only IDs of listed turns are added, on top of whatever this drag staged before.
    for (const SpeechTurn& turn : turnsForReview_) {
        if (ids.contains(turn.id)) {
            staged.insert(turn.id);
        }
    }
    setPendingReviewToggleIDs(std::move(staged));
    // If nothing is staged at all, for example because every ID matched no turn, no release watch
    // is set up.
    if (pendingReviewToggleIDs_.empty()) {
        co_return;
    }
    // If the button is already up, as after a plain click or a release that came first, the staged
    // toggles commit at once.
    if (!mouseButtonWatch_.isLeftButtonPressed()) {
        // Also what settles a drag whose release never arrived.
        co_await commitStagedReviewToggle();
        co_return;
    }
    // A drag uses one release watch. Later staging calls while it exists only grow the staged set.
    if (!reviewToggleMouseUpMonitor_) {
        setReviewToggleMouseUpMonitor(mouseButtonWatch_.watchLeftButtonRelease([self = QPointer(this)] {
            // Queued: the list gets the release before the selection changes
            // under it. One release may come once per receiver; the commit
            // after the first finds nothing staged.
            if (self) {
                Platform::qt::runOnNextTurn(
                    self, [self] { runCoordinatorTaskDetached(self->commitStagedReviewToggle()); });
            }
        }));
    }
}

QCoro::Task<> WorkdaySession::commitStagedReviewToggle()
{
    // The staged set is copied and then cleared before any await, so a second release's commit
    // finds it empty and returns.
    const std::set<Platform::Uuid> staged = pendingReviewToggleIDs_;
    dropStagedReviewToggles();
    // A release that comes once the selection has ended (a review began,
    // the workday went back to capture) would write a selecting checkpoint
    // over the session's own.
    if (staged.empty() || workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    std::set<Platform::Uuid> excluded = excludedTurnIDs_;
    for (const Platform::Uuid& id : staged) {
        // `erase` returns 0 when the ID was absent, so each staged ID flips. With excluded {A} and
        // staged {A, B}, excluded becomes {B}.
        if (!excluded.erase(id)) {
            excluded.insert(id);
        }
    }
    setExcludedTurnIDs(std::move(excluded));
    // Unlike a single toggle or a replaced selection, a drag commit also raises the list revision.
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    QString event = QStringLiteral("review_selection_toggled_%1").arg(staged.size());
    co_await checkpointSelection(std::move(event));
}

void WorkdaySession::dropStagedReviewToggles()
{
    // The release watch is let go before the staged IDs are cleared.
    if (reviewToggleMouseUpMonitor_) {
        setReviewToggleMouseUpMonitor(nullptr);
    }
    setPendingReviewToggleIDs({});
}

// ---- Correction and the way back

QCoro::Task<> WorkdaySession::correctTurn(Platform::Uuid id, QString text)
{
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    // An ID that matches no listed turn is ignored.
    const auto turn = std::ranges::find(turnsForReview_, id, &SpeechTurn::id);
    if (turn == turnsForReview_.end()) {
        co_return;
    }
    const QString trimmed = text.trimmed();
    // Text that is empty or only whitespace is ignored, so a correction never blanks a turn.
    if (trimmed.isEmpty()) {
        co_return;
    }
    // `replacing` returns a new turn list and a matching exclusion set, and both are adopted
    // together.
    TranscriptSegmentation::Replacement replacement
        = TranscriptSegmentation::replacing(*turn, trimmed, turnsForReview_, excludedTurnIDs_);
    setTurnsForReview(std::move(replacement.turns));
    setExcludedTurnIDs(std::move(replacement.excluded));
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    QString event = QStringLiteral("review_turn_corrected");
    co_await checkpointSelection(std::move(event));
}

QCoro::Task<> WorkdaySession::returnFromReviewSelection()
{
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
    // Corrections made during the selection carry over into capture.
    if (startedAt_) {
        // The speech turn builder only takes the turns when a start time is known. The turn count
        // is set either way.
        speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
    }
    setSpeechTurnCount(static_cast<int>(turnsForReview_.size()));
    // Back in capture every turn counts again, and any notice about a review that did not start is
    // cleared.
    setExcludedTurnIDs({});
    setReviewSelectionNotice(std::nullopt);
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::paused);
    const QPointer self(this);
    // The checkpoint is written as a capturing stage holding the corrected turns.
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::capturing);
    // The session may be gone once the checkpoint returns, and then nothing is recorded.
    if (self) {
        Diagnostics::record(QStringLiteral("review_selection_returned_paused"));
    }
}

// ---- The review of the selection

WorkdaySession::Selection WorkdaySession::takeSelectionForReview()
{
    // Staged drag toggles are dropped so that a late release cannot change the selection a review
    // has taken.
    dropStagedReviewToggles();
    setReviewSelectionNotice(std::nullopt);
    return Selection { turnsForReview_, excludedTurnIDs_ };
}

void WorkdaySession::reviewDidNotStart(QString why)
{
    setReviewSelectionNotice(std::move(why));
}

std::vector<SpeechTurn> WorkdaySession::beginReviewOfSelection()
{
    // The builder is restored with only the selected turns, not the full list.
    setWorkdayState(WorkdayState::finishing);
    std::vector<SpeechTurn> selected = selectedTurnsForReview();
    restoreBuilderTurns(selected);
    return selected;
}

QCoro::Task<> WorkdaySession::restoreSelection(std::optional<std::vector<SpeechTurn>> turns,
    std::optional<std::set<Platform::Uuid>> excluded, std::optional<QString> notice)
{
    if (turns) {
        setTurnsForReview(std::move(*turns));
        // The builder gets the full restored list, excluded turns included.
        restoreBuilderTurns(turnsForReview_);
    }
    if (excluded) {
        setExcludedTurnIDs(std::move(*excluded));
    }
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::selectingTurns);
    // The checkpoint task is made before the notice is set and awaited only after it.
    QCoro::Task<> checkpoint = checkpointSelectingTurns();
    if (notice) {
        setReviewSelectionNotice(std::move(notice));
    }
    co_await std::move(checkpoint);
}

void WorkdaySession::restoreBuilderTurns(const std::vector<SpeechTurn>& turns)
{
    if (startedAt_) {
        speechTurnBuilder_.restoreSession(*startedAt_, turns);
    }
}

QCoro::Task<> WorkdaySession::checkpointSelection(QString event)
{
    // `QPointer` turns null if the session is destroyed during the checkpoint, and then the event
    // is skipped.
    const QPointer self(this);
    co_await checkpointSelectingTurns();
    if (self) {
        Diagnostics::record(event);
    }
}

} // namespace Corvale
