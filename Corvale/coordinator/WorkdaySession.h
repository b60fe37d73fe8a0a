#pragma once

#include "Corvale/capture/SpeechTurnBuilder.h"
#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/InProgressCount.h"
#include "Corvale/coordinator/SessionReplacement.h"
#include "Corvale/coordinator/WorkdayState.h"
#include "Corvale/model/SpeechTurn.h"
#include "Corvale/storage/PersistedSessionStage.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Platform/Clock.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"
#include "Platform/keychain/KeyringPrompter.h"
#include "Platform/qt/MouseButtonWatch.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class AsyncSecureSessionStore;
class ConsentStore;

// The workday and its one open session: where the workday stands, the
// session's id and start, the turns it holds and the selection offered for
// review, its checkpoints into the sealed file, the offer to recover a
// session left unsubmitted, the one rule for putting another session in the
// place of the one it holds, and the ways on from a finished review
// (continuing, or starting afresh). Capture feeds it; the review run reads
// the selection and marks the session reviewed.
//
// GUI thread only. Properties notify only on a real change, except the turns
// for review, the recoverable session and the drag monitor, which notify on
// every assignment. Disk is only ever awaited: the session and the state are
// checked again after every await.
class WorkdaySession final : public QObject {
    Q_OBJECT

    // ---- The workday.
    CORVALE_OBSERVED_WITH_OBSERVER(Corvale::WorkdayState, workdayState, setWorkdayState)
    CORVALE_OBSERVED_ONCE(std::optional<Platform::json::Date>, startedAt, setStartedAt)
    // Also the name of the session's checkpoint file. What is known unsaved
    // belongs to the session: another one (or none) has nothing unsaved.
    CORVALE_OBSERVED_MEMBERS(std::optional<Platform::Uuid>, activeSessionID)
    void setActiveSessionID(std::optional<Platform::Uuid> value);
    CORVALE_OBSERVED_ONCE(bool, isPreparingCapture, setIsPreparingCapture)
    CORVALE_OBSERVED_ONCE(bool, isFinalizingCapture, setIsFinalizingCapture)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, captureErrorMessage, setCaptureErrorMessage)
    // Ticked by the user on the privacy setup page.
    CORVALE_EDITABLE_ONCE(bool, workplacePermissionConfirmed, setWorkplacePermissionConfirmed)
    // Why the workday's text cannot be sealed into local files now, and what
    // the user can do; absent while local saving works or before the first
    // check has answered.
    CORVALE_OBSERVED_ONCE(std::optional<QString>, localSavingUnavailableReason, setLocalSavingUnavailableReason)
    // What became of the files sealed under a master key the keychain no
    // longer has, and every folder they are in whose notice the user has
    // not dismissed: read from the disk, so it is said again at the next
    // start until the user dismisses it.
    CORVALE_OBSERVED_ONCE(std::optional<QString>, lostKeyNotice, setLostKeyNotice)

    // ---- The live transcript.
    CORVALE_OBSERVED_ONCE(QString, latestTranscript, setLatestTranscript)
    CORVALE_OBSERVED_ONCE(bool, isLatestTranscriptFinal, setIsLatestTranscriptFinal)
    CORVALE_OBSERVED_ONCE(int, speechTurnCount, setSpeechTurnCount)

    // ---- Checkpoint and recovery.
    // Only written: no checkpoint is ever skipped because of it.
    CORVALE_PRIVATE_ONCE(std::optional<Platform::json::Date>, lastTranscriptCheckpointAt, setLastTranscriptCheckpointAt)
    CORVALE_OBSERVED_ONCE(std::optional<Platform::json::Date>, lastTranscriptSavedAt, setLastTranscriptSavedAt)
    Q_PROPERTY(int unsavedTranscriptTurnCount READ unsavedTranscriptTurnCount NOTIFY unsavedTranscriptTurnCountChanged)
    Q_PROPERTY(std::optional<Corvale::SessionReplacement> heldSessionReplacement READ heldSessionReplacement NOTIFY
            heldSessionReplacementChanged)
    // The unsubmitted session awaiting the user's answer.
    CORVALE_PRIVATE_ALWAYS(std::optional<Corvale::PersistedWorkdaySession>, recoverableSession, setRecoverableSession)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, pendingRecoverySummary, setPendingRecoverySummary)

    // ---- Turn selection.
    CORVALE_OBSERVED_ALWAYS(std::vector<Corvale::SpeechTurn>, turnsForReview, setTurnsForReview)
    CORVALE_OBSERVED_ONCE(int, reviewTurnListRevision, setReviewTurnListRevision)
    CORVALE_OBSERVED_ONCE(std::set<Platform::Uuid>, pendingReviewToggleIDs, setPendingReviewToggleIDs)
    // Read by the rows; written through the selection operations.
    CORVALE_OBSERVED_MEMBERS(std::set<Platform::Uuid>, excludedTurnIDs)
    CORVALE_ONCE_SETTER(std::set<Platform::Uuid>, excludedTurnIDs, setExcludedTurnIDs)
    // The application event filter watching for the left-mouse release of a
    // drag toggle; null while none is installed.
    CORVALE_PRIVATE_ALWAYS(std::shared_ptr<QObject>, reviewToggleMouseUpMonitor, setReviewToggleMouseUpMonitor)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, reviewSelectionNotice, setReviewSelectionNotice)

    // ---- Derived.
    Q_PROPERTY(QString menuBarSymbol READ menuBarSymbol NOTIFY menuBarSymbolChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    // What the session uses; every reference must outlive it.
    struct Services {
        AsyncSecureSessionStore& sessionStore;
        ConsentStore& consent;
        const Platform::Clock& clock;
        // Whether the signed-in account may use the local data now.
        std::function<bool()> isLocalDataAccessible;
        // Where local saving is checked. Null: on the calling thread.
        Platform::qt::Executor* io = nullptr;
        // Makes sure the local encryption key can be had, asking the user
        // to create or unlock the keyring if need be; blocks.
        std::function<void()> prepareLocalEncryptionKey;
        // The same without asking anybody; blocks.
        std::function<void()> findLocalEncryptionKey;
        // Whether the desktop's keyring asks the user itself; blocks. Empty:
        // it does not.
        std::function<Platform::keychain::KeyringPrompter()> findKeyringPrompter = {};
    };

    // What the session asks of the rest of the workday.
    struct Hooks {
        // The microphone and the transcription service stop.
        std::function<void()> stopCapture;
        std::function<void()> stopPracticeSpeech;
        // The workday goes on from its review: the review is no longer the
        // current one.
        std::function<void()> leaveCurrentReview;
        // A fresh start has emptied the session: no current review, no
        // pending microphone change.
        std::function<void()> sessionDidReset;
        // Before the workplace consent is revoked.
        std::function<void()> revokeCloudConsent;
        // The privacy setup is done and the keyring was asked for the key.
        std::function<void()> privacySetupDidComplete;
        // A start of capture in a new session, the user having agreed to
        // lose `agreedLoss` turns of the one the workday holds.
        std::function<QCoro::Task<>(int agreedLoss)> startNewSession;
    };

    // Ready with a current attestation, else waiting for the privacy setup.
    WorkdaySession(Services services, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Installed by the menu-bar item; called after every assignment of
    // workdayState, also of the current state. Not observed.
    const std::function<void()>& menuBarStateDidChange() const noexcept { return menuBarStateDidChange_; }
    void setMenuBarStateDidChange(std::function<void()> callback) { menuBarStateDidChange_ = std::move(callback); }

    // ---- Derived state.
    // The system symbol name of the menu-bar item and the workday page.
    QString menuBarSymbol() const;
    // One line of Chinese on where the workday stands.
    QString statusText() const;
    // The turns of the open session that exist only in memory: those of its
    // last checkpoint, which failed, that its file does not hold as they
    // are; 0 once a checkpoint succeeds, the session's file is read back or
    // the session ends. Quitting now would lose them.
    int unsavedTranscriptTurnCount() const noexcept;
    bool hasUnsavedTranscript() const noexcept { return unsavedTranscriptTurnCount() > 0; }
    // The way of putting another session in the place of the workday's that
    // was kept back because it would lose the unsavedTranscriptTurnCount()
    // turns: the main window asks whether to lose them. None once none are
    // unsaved, once the user answered, and once that way has closed: a start
    // once the workday is no longer ready, a recovery once its offer is
    // withdrawn, put off or replaced by another session's.
    const std::optional<SessionReplacement>& heldSessionReplacement() const noexcept { return heldReplacement_; }
    // The live session's turns; they change with latestTranscript and
    // speechTurnCount.
    std::vector<SpeechTurn> currentTranscriptTurns() const { return speechTurnBuilder_.allTurns(); }
    Platform::json::Date now() const { return services_.clock.now(); }

    // ---- Capture's side of the session.
    // A start or a resume begins preparing; a start also clears the last
    // capture error.
    void prepareCaptureStart();
    void prepareCaptureResume();
    // The start or resume ends without capturing, for `failure` when given.
    void endPreparingCapture(std::optional<QString> failure = std::nullopt);
    // Takes `failure` off the page, unless another message has replaced it.
    void withdrawCaptureError(const QString& failure);
    // A failure while capture runs goes on the page.
    void reportCaptureError(QString failure) { setCaptureErrorMessage(std::move(failure)); }
    // Capture runs: preparing is over and no earlier error describes it.
    void enterCapturing();
    // Capture has stopped and its last results are awaited.
    void beginFinalizingCapture();
    // The last results came, and the workday has moved on meanwhile.
    void endFinalizingCapture();
    // The session paused, its checkpoint taken as the state changes.
    QCoro::Task<> pauseWithCheckpoint();
    // A new session starting now, with its first segment.
    void openSession(Platform::json::Date startedAt);
    // The session a failed start opened is no session.
    void closeUnstartedSession();
    // The next capture segment of the open session.
    void beginSegment() { speechTurnBuilder_.beginSegment(now()); }
    // Every turn offered for review, all selected; the workday selects turns.
    // `notice` goes above them: what capture could not turn into them.
    void offerTurnsForReview(std::optional<QString> notice = std::nullopt);
    // A transcript update while capture runs; `countsTurns` records every
    // tenth turn.
    void takeTranscriptUpdate(const TranscriptUpdate& update, bool countsTurns);

    // ---- Checkpoints.
    // Seals the session's state into its file on the storage executor; the
    // write is queued before the first suspension. Without a stage the
    // workday state decides it, or for a session a withdrawn consent left,
    // the stage it was left with; without turns the stage does.
    QCoro::Task<> saveTranscriptCheckpoint(std::optional<Platform::json::Date> startedAt = std::nullopt,
        std::optional<std::vector<SpeechTurn>> turns = std::nullopt,
        std::optional<PersistedSessionStage> stage = std::nullopt);
    // The selection as it stands, as a selecting checkpoint.
    QCoro::Task<> checkpointSelectingTurns();
    // Checkpoints a capturing, paused or selecting workday, one that awaits
    // capture's last results, and a session a withdrawn consent left with
    // turns only memory holds, when the application leaves the foreground or
    // quits.
    QCoro::Task<> persistForLifecycleChange();
    // A checkpoint unless the session's review is already in the history.
    // The checkpoint's state is taken before this returns its task.
    QCoro::Task<> checkpointUnlessReviewed();
    // The session whose review went into the history; only continuing the
    // workday makes it unsubmitted again.
    void markReviewed(std::optional<Platform::Uuid> sessionID) { reviewedSessionID_ = std::move(sessionID); }

    // ---- Local saving.
    // Whether a check may have the desktop ask the user to create or unlock
    // the keyring.
    enum class KeyringPrompt { never, whenNeeded };
    // Has the local encryption key fetched (or the keyring made ready) off
    // the GUI thread and publishes localSavingUnavailableReason; the answer
    // of the newest check wins. Never throws.
    QCoro::Task<> checkLocalSaving(KeyringPrompt prompt = KeyringPrompt::whenNeeded);
    // Ends once the look again for the session the last run left, if one
    // runs, has ended: the key's return may begin one at any time.
    QCoro::Task<> recoveryLookEnded();
    // The store found its key gone and moved the files sealed under it
    // aside: the user is told, and the session those files held is no
    // longer on offer.
    void sealedFilesWereSetAside();
    // Names in lostKeyNotice every folder holding the files of a lost key
    // whose notice the user has not dismissed; none, no notice.
    QCoro::Task<> announceLostKeyFolders();
    // The user has read the notice: the folders it names are not named again.
    void dismissLostKeyNotice();
    // The sealed store has the key again after the keychain could not give
    // it: local saving works, and a look for a session left unsubmitted that
    // found the store unreadable is made again unless a session is open (a
    // check of local saving that finds the key does the same).
    void localEncryptionKeyRegained();

    // ---- Privacy setup, consent and launch recovery.
    // With the attestation ticked, stores it, opens the workday, has the
    // keyring made ready (the first moment it may ask the user) and offers
    // an unsubmitted session.
    QCoro::Task<> completePrivacySetup();
    // Ends capture and moves the workday to the privacy setup; the session
    // is checkpointed unless its review is already archived.
    QCoro::Task<> revokeWorkplaceConsent();
    // Offers the newest session still capturing or selecting turns, unless
    // it is the one the workday holds open.
    QCoro::Task<> lookUpRecoverableSession();
    // Restores the offered session paused (or in turn selection), once the
    // session the workday holds may make way for it
    // (clearToReplaceSession()). Does nothing while capture runs, starts or
    // winds down, while a fresh start deletes the current session or while
    // local data is being deleted.
    QCoro::Task<> recoverPendingSession(int agreedLoss = 0);
    // The id of the session on offer, if any.
    std::optional<Platform::Uuid> offeredSessionID() const;
    void withdrawRecoveryOffer();
    // The offer goes off screen until the next privacy setup looks again.
    void postponeRecoveryOffer();
    // The offer of a session whose file a deletion may be taking, withdrawn
    // until the deletion has decided; none when there is no such offer.
    struct RecoveryOffer {
        PersistedWorkdaySession session;
        QString summary;
    };
    std::optional<RecoveryOffer> takeRecoveryOffer(const std::function<bool(const PersistedWorkdaySession&)>& taken);
    // After a failed deletion: the offer comes back unless its file went all
    // the same or another offer took its place.
    QCoro::Task<> reofferUnlessDeleted(RecoveryOffer offer);
    // Withdraws the recovery offer whose session file is gone.
    QCoro::Task<> withdrawDeletedRecoveryOffer(bool allSessionsDeleted);

    // ---- Replacing the session the workday holds.
    // What clearToReplaceSession() found.
    enum class Clearance {
        // Nothing only memory holds is lost unasked: the replacement goes on.
        granted,
        // Turns only memory holds would be lost: heldSessionReplacement()
        // asks the user.
        held,
        // The workday moved on while the session was checkpointed, or
        // `stillWanted` says the replacement no longer applies.
        movedOn,
    };
    // The one rule for every way of putting another session in the place of
    // the one the workday holds, open or left by a withdrawn consent: that
    // one, unless its review is archived, is checkpointed first, so that its
    // file keeps what it holds and it is offered later as any unsubmitted
    // session is. When turns of it are then still only in memory, more than
    // the `agreedLoss` the user agreed to lose, the replacement is held for
    // the user to be asked.
    QCoro::Task<Clearance> clearToReplaceSession(
        SessionReplacement replacement, int agreedLoss, std::function<bool()> stillWanted);
    // The user's answers to a held replacement: it goes on losing the
    // `agreedLoss` turns asked about (and is asked again should more be at
    // stake by then), or the workday keeps its session, and a recovery's
    // offer goes off the screen with its file left as it is.
    QCoro::Task<> replaceLosingUnsavedTurns(int agreedLoss);
    void keepHeldSession();

    // ---- Ways out of a finished review.
    // Goes on with the workday of a finished review, paused. Refused while
    // a fresh start deletes the session or local data is being deleted.
    QCoro::Task<> continueWorkdayFromReview();
    // Deletes the session's checkpoint and resets the workday to ready,
    // unless the workday moved on while the file was deleted.
    QCoro::Task<> startFreshSession();
    bool isStartingFreshSession() const noexcept { return isStartingFreshSession_; }

    // ---- Local data deletion.
    // Ends the workday without saving anything.
    void stopForDeletion();
    // Nothing of the live transcript on screen.
    void clearTranscriptDisplay();
    // Counts a store call deleting local data until it returns: the files
    // are still there, and a recovery, continue or resume then would
    // restore what is being deleted.
    InProgressCount deletionInProgress() { return InProgressCount(this, localDataDeletions_); }
    bool isDeletingLocalData() const noexcept { return localDataDeletions_ > 0; }
    // Capture runs, is being started or is finishing: a recovery, which
    // restores a workday with the microphone closed, waits until it is not.
    bool isCaptureUnderWay() const noexcept
    {
        return workdayState_ == WorkdayState::capturing || workdayState_ == WorkdayState::finishing
            || isPreparingCapture_;
    }

    // ---- Turn selection. The selection is kept as the excluded turns:
    // the derived values change with turnsForReviewChanged() and
    // excludedTurnIDsChanged().
    // turnsForReview in order, without the excluded turns.
    std::vector<SpeechTurn> selectedTurnsForReview() const;
    std::set<Platform::Uuid> selectedTurnIDsForReview() const;
    // Also true for an id of no turn.
    bool isTurnSelectedForReview(const Platform::Uuid& id) const;
    // `ids` become the whole selection; ids of no turn are ignored.
    QCoro::Task<> replaceTurnsSelectedForReview(std::set<Platform::Uuid> ids);
    QCoro::Task<> selectAllTurnsForReview();
    QCoro::Task<> setTurn(Platform::Uuid id, bool selectedForReview);
    // Flips the turns `ids` at once, or, while the left button is held,
    // stages them until it goes up: a whole drag is one change. Only while
    // turns are being selected.
    QCoro::Task<> stageTurnsForReviewToggle(std::set<Platform::Uuid> ids);
    // Applies the staged flips while turns are still being selected, else
    // drops them.
    QCoro::Task<> commitStagedReviewToggle();
    // Forgets the staged flips and stops watching for the release.
    void dropStagedReviewToggles();
    // Replaces a turn's text; a long text becomes several turns in its place.
    QCoro::Task<> correctTurn(Platform::Uuid id, QString text);
    // Back to capture, paused, with every turn selected again.
    QCoro::Task<> returnFromReviewSelection();
    // ---- The review of the selection.
    // The selection as a review run takes it; a drag still staged is no part
    // of it, and the last run's notice goes.
    struct Selection {
        std::vector<SpeechTurn> turns;
        std::set<Platform::Uuid> excluded;
    };
    Selection takeSelectionForReview();
    // A review run could not start; the selection stays, and `why` says so.
    void reviewDidNotStart(QString why);
    // The review runs: the workday is finishing, and the builder holds just
    // the selected turns, which are returned.
    std::vector<SpeechTurn> beginReviewOfSelection();
    // The review is archived and shown.
    void completeWorkday() { setWorkdayState(WorkdayState::completed); }
    // The turns of a review run that did not end in a review: the selection
    // as the run found it, back in selectingTurns, with `notice` saying why.
    QCoro::Task<> restoreSelection(std::optional<std::vector<SpeechTurn>> turns,
        std::optional<std::set<Platform::Uuid>> excluded, std::optional<QString> notice = std::nullopt);
    // How drag toggles see the left mouse button; the running application's
    // by default.
    void setMouseButtonWatch(Platform::qt::MouseButtonWatch watch) { mouseButtonWatch_ = std::move(watch); }

Q_SIGNALS:
    void menuBarSymbolChanged();
    void statusTextChanged();
    void unsavedTranscriptTurnCountChanged();
    void heldSessionReplacementChanged();

private:
    friend struct AppCoordinatorTestAccess;
    friend struct CoordinatorState;

    static void callHook(const std::function<void()>& hook);
    // Whether the session the workday holds is the one whose review went
    // into the history.
    bool isReviewed() const noexcept;
    // Whether a recovery may replace the workday now.
    bool mayRecoverNow() const noexcept;
    // The stage a checkpoint writes when none is given.
    PersistedSessionStage defaultCheckpointStage() const noexcept;
    void setHeldReplacement(std::optional<SessionReplacement> replacement);
    // A held recovery is no longer asked about: its offer went.
    void dropHeldRecovery();
    // Offers `session` for recovery with the alert's summary.
    void offerRecovery(PersistedWorkdaySession session);
    void restoreOfferedSession();
    void restoreTranscriptDisplay(const std::vector<SpeechTurn>& turns);
    // The builder holds `turns` of the session's start.
    void restoreBuilderTurns(const std::vector<SpeechTurn>& turns);
    void resetWorkdaySession();
    // Checkpoints the selection, then records `event`.
    QCoro::Task<> checkpointSelection(QString event);
    // A checkpoint that was written shows that local saving works.
    void followLocalSaving();
    // The key was had: the keyring's reason goes.
    void localSavingWorks();
    // lookUpRecoverableSession() once more when the last look could not
    // read the store and no session is open.
    QCoro::Task<> lookAgainForRecoverableSession();
    // The key cannot be had: the local-saving line says why.
    void showLocalSavingUnavailable(const std::exception_ptr& failure);

    // The turns of a failed checkpoint of `sessionID` that its file does
    // not hold.
    struct UnsavedTranscript {
        Platform::Uuid sessionID;
        int turnCount = 0;
    };
    // The turns a checkpoint of `sessionID` writes, or its file holds.
    struct SavedTranscript {
        Platform::Uuid sessionID;
        std::vector<SpeechTurn> turns;
    };
    // Those of the checkpoint's turns that the session's file does not hold
    // as they are.
    int turnsNoSavedCheckpointHolds(const SavedTranscript& checkpoint) const;
    void setUnsavedTranscript(std::optional<UnsavedTranscript> unsaved);
    // Notifies when unsavedTranscriptTurnCount() is no longer `before`.
    void notifyUnsavedTranscriptChange(int before);

    Services services_;
    Hooks hooks_;
    std::function<void()> menuBarStateDidChange_;
    SpeechTurnBuilder speechTurnBuilder_;
    std::optional<UnsavedTranscript> unsavedTranscript_;
    // What the open session's file holds: its last written checkpoint, or
    // the session as it was recovered.
    std::optional<SavedTranscript> savedTranscript_;
    std::optional<SessionReplacement> heldReplacement_;
    // The stage the session a withdrawn consent left was written with, which
    // the workday state no longer tells.
    std::optional<PersistedSessionStage> leftSessionStage_;
    // Whether the last look for a session left unsubmitted could not read
    // the store.
    bool recoveryLookupFailed_ = false;
    // The look lookAgainForRecoverableSession() runs, while it runs.
    QFuture<void> recoveryLookAgain_;
    std::optional<Platform::Uuid> reviewedSessionID_;
    // While startFreshSession() waits for the session's file to go.
    bool isStartingFreshSession_ = false;
    int localDataDeletions_ = 0;
    quint64 localSavingChecks_ = 0;
    // The folders lostKeyNotice names, and how often it was dismissed: a
    // listing begun before a dismissal does not bring the notice back.
    std::vector<std::filesystem::path> lostKeyFolders_;
    quint64 lostKeyNoticeDismissals_ = 0;
    // What the newest failed check of local saving found of the desktop's
    // keyring prompter; a failed checkpoint words its reason by it too.
    Platform::keychain::KeyringPrompter keyringPrompter_ = Platform::keychain::KeyringPrompter::unreachable;
    Platform::qt::MouseButtonWatch mouseButtonWatch_ = Platform::qt::MouseButtonWatch::application();
};

} // namespace Corvale
