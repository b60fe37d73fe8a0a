#pragma once

#include "Corvale/capture/AudioInputDevice.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/MicrophonePermissionState.h"
#include "Corvale/capture/SpeechTurnBuilder.h"
#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/OnDeviceCandidateReviewer.h"
#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/coaching/ReviewProcessingTrailItem.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/ReviewLibraryPage.h"
#include "Corvale/coordinator/SyncedReviewsReloader.h"
#include "Corvale/coordinator/WorkdayState.h"
#include "Corvale/model/CoachingIssue.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ProgressSignal.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/SpeechTurn.h"
#include "Corvale/practice-speech/PracticeSpeechRate.h"
#include "Corvale/practice-speech/SpeechVoiceOption.h"
#include "Corvale/storage/PersistedSessionStage.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Platform/CancellationToken.h"
#include "Platform/Uuid.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/qt/MouseButtonWatch.h"
#include "Platform/json/Json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Corvale {

// The application's one workday coordinator: it owns the workday state
// machine, drives capture and transcription, checkpoints the session into
// its sealed file and recovers it at launch, keeps the consents and review
// settings, runs reviews and carries out what the screens ask of the
// library, practice speech and local data.
//
// GUI thread only. Every observed property notifies only on a real change,
// except the lists of turns, issues, archives and processing items, the
// transcription service, the recoverable session and the drag monitor, which
// notify on every assignment. Operations never throw: in a state that does
// not allow them they do nothing, and a failure sets one Chinese sentence in
// a message property and records a diagnostic event. Operations that await
// return a task; the caller that does not await it starts it detached.
// Disk, keychain and models are only ever awaited, never waited for: state
// and ownership are checked again after every await.
//
// Concerns with a boundary of their own are objects it owns and wires in its
// constructor; its members of the same names forward to them, and observers
// connect to their signals: ReviewSettings (limits, engine, cloud consent),
// ReviewRun (the run's task and the processing page's progress),
// ReviewLibrary (history, current review, dismissals, favourites, focus) and
// PracticeSpeechController. The rest lives in one source file per concern:
// AppCoordinator.cpp (start-up and derived state),
// AppCoordinatorCheckpoints.cpp, AppCoordinatorCapture.cpp,
// AppCoordinatorConsent.cpp, AppCoordinatorSelection.cpp,
// AppCoordinatorReviewRun.cpp, AppCoordinatorOutcomes.cpp,
// AppCoordinatorDataDeletion.cpp and AppCoordinatorLocalSaving.cpp.
class AppCoordinator final : public QObject {
    Q_OBJECT

    // ---- Workday state.
    CORVALE_OBSERVED_WITH_OBSERVER(Corvale::WorkdayState, workdayState, setWorkdayState)
    CORVALE_OBSERVED_ONCE(std::optional<Platform::json::Date>, startedAt, setStartedAt)
    // Also the name of the session's checkpoint file. What is known unsaved
    // belongs to the session: another one (or none) has nothing unsaved.
    CORVALE_PRIVATE_MEMBERS(std::optional<Platform::Uuid>, activeSessionID)
    void setActiveSessionID(std::optional<Platform::Uuid> value);
    CORVALE_OBSERVED_ONCE(bool, isPreparingCapture, setIsPreparingCapture)
    CORVALE_OBSERVED_ONCE(bool, isFinalizingCapture, setIsFinalizingCapture)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, captureErrorMessage, setCaptureErrorMessage)
    // Why the workday's text cannot be sealed into local files now, and what
    // the user can do; absent while local saving works or before the first
    // check has answered.
    CORVALE_OBSERVED_ONCE(std::optional<QString>, localSavingUnavailableReason, setLocalSavingUnavailableReason)
    CORVALE_OBSERVED_ONCE(bool, workplacePermissionConfirmed, setWorkplacePermissionConfirmed)
    CORVALE_OBSERVED_ONCE(Corvale::MicrophonePermissionState, microphonePermission, setMicrophonePermission)

    // ---- Audio input.
    CORVALE_OBSERVED_ONCE(QString, selectedMicrophone, setSelectedMicrophone)
    Q_PROPERTY(bool isHeadphoneRouteAvailable READ isHeadphoneRouteAvailable CONSTANT)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, pendingMicrophoneChangeName, setPendingMicrophoneChangeName)

    // ---- Services. The service capture feeds; replaced at every start and
    // resume.
    CORVALE_PRIVATE_ALWAYS(std::shared_ptr<Corvale::LocalTranscriptionService>, transcriptionService,
        setTranscriptionService)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, TranscriptionEngine, transcriptionEngine, setTranscriptionEngine)

    // ---- Live transcript.
    CORVALE_OBSERVED_ONCE(QString, latestTranscript, setLatestTranscript)
    CORVALE_OBSERVED_ONCE(bool, isLatestTranscriptFinal, setIsLatestTranscriptFinal)
    CORVALE_OBSERVED_ONCE(int, speechTurnCount, setSpeechTurnCount)

    // ---- Checkpoint and recovery.
    // Only written: no checkpoint is ever skipped because of it.
    CORVALE_PRIVATE_ONCE(std::optional<Platform::json::Date>, lastTranscriptCheckpointAt, setLastTranscriptCheckpointAt)
    CORVALE_OBSERVED_ONCE(std::optional<Platform::json::Date>, lastTranscriptSavedAt, setLastTranscriptSavedAt)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, savedTranscriptPreview, setSavedTranscriptPreview)
    Q_PROPERTY(int unsavedTranscriptTurnCount READ unsavedTranscriptTurnCount NOTIFY unsavedTranscriptTurnCountChanged)
    // The unsubmitted session awaiting the user's answer.
    CORVALE_PRIVATE_ALWAYS(std::optional<Corvale::PersistedWorkdaySession>, recoverableSession, setRecoverableSession)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, pendingRecoverySummary, setPendingRecoverySummary)

    // ---- Turn selection.
    CORVALE_OBSERVED_ALWAYS(std::vector<Corvale::SpeechTurn>, turnsForReview, setTurnsForReview)
    CORVALE_OBSERVED_ONCE(int, reviewTurnListRevision, setReviewTurnListRevision)
    CORVALE_OBSERVED_ONCE(std::set<Platform::Uuid>, pendingReviewToggleIDs, setPendingReviewToggleIDs)
    CORVALE_PRIVATE_ONCE(std::set<Platform::Uuid>, excludedTurnIDs, setExcludedTurnIDs)
    // The application event filter watching for the left-mouse release of a
    // drag toggle; null while none is installed.
    CORVALE_PRIVATE_ALWAYS(std::shared_ptr<QObject>, reviewToggleMouseUpMonitor, setReviewToggleMouseUpMonitor)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, reviewSelectionNotice, setReviewSelectionNotice)
    CORVALE_PRIVATE_ALWAYS(std::optional<std::vector<Corvale::SpeechTurn>>, reviewSelectionSourceTurns,
        setReviewSelectionSourceTurns)
    CORVALE_PRIVATE_ONCE(std::optional<std::set<Platform::Uuid>>, reviewSelectionExcludedIDs,
        setReviewSelectionExcludedIDs)

    // ---- Cloud consent.
    CORVALE_FORWARD_PROPERTY(reviewSettings_, bool, cloudAnalysisAllowed, setCloudAnalysisAllowed)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, bool, showingCloudConsent, setShowingCloudConsent)

    // ---- Review-run progress, shown on the processing page.
    CORVALE_FORWARD_PROPERTY(reviewRun_, QString, reviewProgressText, setReviewProgressText)
    CORVALE_FORWARD_PROPERTY(reviewRun_, ReviewProcessingStage, reviewStage, setReviewStage)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewPreliminaryCount, setReviewPreliminaryCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewPreliminaryResolved, setReviewPreliminaryResolved)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewRuleScannedCount, setReviewRuleScannedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewLocalReviewedCount, setReviewLocalReviewedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewLocalTotalCount, setReviewLocalTotalCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QList<ReviewProcessingItem>, reviewPreviewItems, setReviewPreviewItems)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QString, reviewCurrentText, setReviewCurrentText)
    CORVALE_FORWARD_PROPERTY(
        reviewRun_, std::optional<ReviewProcessingItem::State>, reviewCurrentState, setReviewCurrentState)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QList<ReviewProcessingTrailItem>, reviewRecentItems, setReviewRecentItems)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateScannedCount, setReviewCandidateScannedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateSelectionTotal, setReviewCandidateSelectionTotal)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewSelectedTurnCount, setReviewSelectedTurnCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateCount, setReviewCandidateCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewCandidateResolved, setReviewCandidateResolved)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewCardsResolved, setReviewCardsResolved)

    // ---- Results and library.
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, ReviewLibraryPage, libraryPage, setLibraryPage)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::vector<CoachingIssue>, dailyReview, setDailyReview)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::vector<ReviewArchive>, reviewHistory, setReviewHistory)
    CORVALE_FORWARD_PROPERTY(
        reviewLibrary_, std::optional<Platform::Uuid>, currentReviewArchiveID, setCurrentReviewArchiveID)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::optional<IssueType>, nextFocusType, setNextFocusType)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, QString, reviewSourceLabel, setReviewSourceLabel)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, QString, reviewScreeningLabel, setReviewScreeningLabel)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::optional<QString>, reviewNotice, setReviewNotice)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, settingsMessage, setSettingsMessage)

    // ---- Review limits.
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewLocalLimit, setReviewLocalLimit)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewCandidateLimit, setReviewCandidateLimit)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewCardLimit, setReviewCardLimit)

    // ---- Practice speech.
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, bool, isPreparingPracticeVoice, setIsPreparingPracticeVoice)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, preparingPracticeText, setPreparingPracticeText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, playingPracticeText, setPlayingPracticeText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, practicePlaybackText, setPracticePlaybackText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, PracticeSpeechRate, practicePlaybackRate, setPracticePlaybackRate)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, practiceVoiceNotice, setPracticeVoiceNotice)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, QString, practiceVoiceIdentifier, setPracticeVoiceIdentifier)

    // ---- Derived.
    Q_PROPERTY(QString menuBarSymbol READ menuBarSymbol NOTIFY menuBarSymbolChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY canStartChanged)

public:
    // Reads the consents and settings and starts the services' background
    // work; the stored review history and the recovery lookup are awaited
    // after it returns (see hasFinishedStartup()). Never fails: every read
    // error of start-up is absorbed.
    explicit AppCoordinator(AppCoordinatorServices services, QObject* parent = nullptr);
    // Releases what it owns; stops no capture and writes nothing.
    ~AppCoordinator() override;

    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    // True once the stored reviews are read and, with a current attestation,
    // an unsubmitted session was looked up; startupFinished() is emitted then.
    bool hasFinishedStartup() const noexcept { return hasFinishedStartup_; }

    // The turns of the open session that exist only in memory, because its
    // last checkpoint failed; 0 once a checkpoint succeeds, the session's
    // file is read back or the session ends. Quitting now would lose them.
    int unsavedTranscriptTurnCount() const noexcept;
    bool hasUnsavedTranscript() const noexcept { return unsavedTranscriptTurnCount() > 0; }

    // ---- Derived state.
    // The system symbol name of the menu-bar item and the workday page.
    QString menuBarSymbol() const;
    // One line of Chinese on where the workday stands.
    QString statusText() const;
    // Whether capture may start: attestation, input route and ownership of
    // the local data, in this order. Answers from the owner record the
    // ownership model holds, without reading the owner file again.
    bool canStart() const;
    // Never changes.
    bool isHeadphoneRouteAvailable() const noexcept { return isHeadphoneRouteAvailable_; }

    // Installed by the menu-bar item; called after every assignment of
    // workdayState, also of the current state. Not observed.
    const std::function<void()>& menuBarStateDidChange() const noexcept { return menuBarStateDidChange_; }
    void setMenuBarStateDidChange(std::function<void()> callback) { menuBarStateDidChange_ = std::move(callback); }

    // The cloud review model; a new one replaces it on a settings restore
    // and a closed-account cleanup. Compared by identity.
    BackendMainReviewModel& backendReview() const noexcept { return *backendReview_; }
    void setBackendReview(std::shared_ptr<BackendMainReviewModel> model);

    // ---- Review limits, engine setting and cloud consent.
    ReviewSettings& reviewSettings() noexcept { return reviewSettings_; }
    const ReviewSettings& reviewSettings() const noexcept { return reviewSettings_; }
    int effectiveReviewCandidateLimit() const noexcept { return reviewSettings_.effectiveReviewCandidateLimit(); }
    void syncReviewSettingsFromPersistence() { reviewSettings_.syncReviewSettingsFromPersistence(); }

    // ---- Checkpoints, privacy setup and launch recovery.
    // The privacy setup's confirmation: with the attestation ticked, stores
    // it, opens the workday and offers an unsubmitted session.
    QCoro::Task<> completePrivacySetup();
    // Checkpoints a capturing, paused or selecting workday when the
    // application leaves the foreground or quits. The write is queued on the
    // storage executor before this returns its task.
    QCoro::Task<> persistForLifecycleChange();
    // Restores the offered session paused (or in turn selection). Does
    // nothing while capture runs, starts or winds down, while a fresh start
    // deletes the current session or while local data is being deleted.
    void recoverPendingSession();
    // Deletes the offered session's file.
    QCoro::Task<> discardPendingSession();
    // Goes on with the workday of a finished review, paused. Refused while
    // a fresh start deletes the session or local data is being deleted.
    QCoro::Task<> continueWorkdayFromReview();
    // Deletes the session's checkpoint and resets the workday to ready,
    // unless the workday moved on while the file was deleted (a revocation,
    // a settings restore, another session): the reset is then left out.
    QCoro::Task<> startFreshSession();

    // ---- Capture.
    // Opens a session and starts capture; asks for the microphone first
    // when that was never decided. Refused while a start or resume prepares.
    QCoro::Task<> start();
    // Stops capture and waits for the last transcript results.
    QCoro::Task<> pause();
    // Restarts capture in a new segment of the same session. Refused while
    // a start or resume prepares, while a fresh start deletes the session
    // and while local data is being deleted.
    QCoro::Task<> resume();
    // Stops capture, waits for the last results and offers every turn for
    // review. Refused while a fresh start deletes the session.
    QCoro::Task<> finish();
    // The user's answers to a change of the default input device.
    void confirmMicrophoneChangeAndResume();
    void keepMicrophoneChangePaused();
    // The live session's turns; they change with latestTranscript and
    // speechTurnCount.
    std::vector<SpeechTurn> currentTranscriptTurns() const;

    // ---- Consents and settings.
    // Ends capture and moves the workday to the privacy setup; the session
    // is checkpointed unless its review is already archived.
    QCoro::Task<> revokeWorkplaceConsent();
    void requestCloudConsent() { reviewSettings_.requestCloudConsent(); }
    void dismissCloudConsentForLogin() { reviewSettings_.dismissCloudConsentForLogin(); }
    void resolveCloudConsent(bool allowed) { reviewSettings_.resolveCloudConsent(allowed); }
    void revokeCloudConsent() { reviewSettings_.revokeCloudConsent(); }
    // Withdraws the consents and puts every setting back to its default;
    // sessions and reviews stay. False, with settingsMessage saying why,
    // when refused because capture or a review is under way.
    QCoro::Task<bool> restoreDefaultSettings();

    // ---- Review run.
    ReviewRun& reviewRun() noexcept { return reviewRun_; }
    const ReviewRun& reviewRun() const noexcept { return reviewRun_; }
    // Asks for the cloud choice first when the user never gave one.
    void beginSelectedTurnsReview();
    // Stops a running review and puts the selection back; refused once the
    // local review is going into the history.
    void cancelReviewProcessing();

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
    // stages them until it goes up: a whole drag is one change.
    QCoro::Task<> stageTurnsForReviewToggle(std::set<Platform::Uuid> ids);
    // Applies the staged flips.
    QCoro::Task<> commitStagedReviewToggle();
    // Replaces a turn's text; a long text becomes several turns in its place.
    QCoro::Task<> correctTurn(Platform::Uuid id, QString text);
    // Back to capture, paused, with every turn selected again.
    QCoro::Task<> returnFromReviewSelection();
    // How drag toggles see the left mouse button; the running application's
    // by default.
    void setMouseButtonWatch(Platform::qt::MouseButtonWatch watch) { mouseButtonWatch_ = std::move(watch); }

    // ---- Practice speech.
    void stopPracticeSpeech() { practiceSpeech_.stopPracticeSpeech(); }

    // ---- Library.
    void refreshVisibleReview() { reviewLibrary_.refreshVisibleReview(); }

Q_SIGNALS:
    void startupFinished();
    void backendReviewChanged();
    void menuBarSymbolChanged();
    void statusTextChanged();
    void canStartChanged();
    void unsavedTranscriptTurnCountChanged();

private:
    // Tests set and read the private state through it.
    friend struct AppCoordinatorTestAccess;

    // ---- Start-up (AppCoordinator.cpp).
    // Derived properties notify when what they read does.
    void connectDerivedNotifications();
    QCoro::Task<> finishStartup(bool attestationCurrent);

    // ---- Checkpoints (AppCoordinatorCheckpoints.cpp).
    // Seals the session's state into its file on the storage executor; the
    // write is queued before the first suspension. Without a stage the
    // workday state decides it; without turns the stage does.
    QCoro::Task<> saveTranscriptCheckpoint(std::optional<Platform::json::Date> startedAt = std::nullopt,
        std::optional<std::vector<SpeechTurn>> turns = std::nullopt,
        std::optional<PersistedSessionStage> stage = std::nullopt);
    // Offers the newest session still capturing or selecting turns.
    QCoro::Task<> lookUpRecoverableSession();
    void restoreTranscriptDisplay(const std::vector<SpeechTurn>& turns);
    // The turns a failed checkpoint of `sessionID` could not write.
    struct UnsavedTranscript {
        Platform::Uuid sessionID;
        int turnCount = 0;
    };
    void setUnsavedTranscript(std::optional<UnsavedTranscript> unsaved);
    // Notifies when unsavedTranscriptTurnCount() is no longer `before`.
    void notifyUnsavedTranscriptChange(int before);
    std::optional<UnsavedTranscript> unsavedTranscript_;
    void resetWorkdaySession();

    // ---- Local saving (AppCoordinatorLocalSaving.cpp).
    // Has the local encryption key fetched (or the keyring made ready) off
    // the GUI thread and publishes localSavingUnavailableReason; the answer
    // of the newest check wins. Never throws.
    QCoro::Task<> checkLocalSaving();
    // A checkpoint that was written shows that local saving works.
    void followLocalSaving();
    quint64 localSavingChecks_ = 0;

    // ---- Capture (AppCoordinatorCapture.cpp).
    void configureTranscriptionService();
    // Keeps a replaced service until its cancelled runs are off the engine
    // executor, then lets it go.
    void retireTranscriptionService(std::shared_ptr<LocalTranscriptionService> service);
    QCoro::Task<> releaseWhenIdle(const LocalTranscriptionService* service);
    // Throws CancellationError without a current attestation, else what the
    // capture start throws.
    void startAudioCapture(const Platform::audio::AudioFormat& analysisFormat);
    void failCaptureStart(LocalTranscriptionService& service, const std::exception_ptr& failure);
    void failCaptureResume(LocalTranscriptionService& service, const std::exception_ptr& failure);
    using CaptureStartFailure = void (AppCoordinator::*)(LocalTranscriptionService&, const std::exception_ptr&);
    // Starts `service` for start() or resume(). The format comes back only
    // when the service runs and the workday is still `expectedState`;
    // otherwise what happened is already handled and preparing has ended
    // (or the coordinator is gone).
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> startTranscriptionService(
        std::shared_ptr<LocalTranscriptionService> service, bool countsTurns, WorkdayState expectedState,
        QString contextChangedEvent, CaptureStartFailure fail);
    // Opens the microphone for the running `service` and enters capturing,
    // or hands the failure to `fail`.
    void enterCapturing(LocalTranscriptionService& service, const Platform::audio::AudioFormat& format,
        CaptureStartFailure fail, const QString& capturingEvent);
    // Lets the current service finish its last results; true when the
    // workday is still finishing afterwards, else finalizing has ended.
    QCoro::Task<bool> awaitLastTranscriptResults();
    QCoro::Task<> handleMicrophoneChange(std::optional<AudioInputDevice> device);
    // Only start()'s handler counts turns in diagnostic events.
    LocalTranscriptionService::UpdateHandler transcriptUpdateHandler(bool countsTurns);
    void takeTranscriptUpdate(const TranscriptUpdate& update, bool countsTurns);

    // ---- Consents (AppCoordinatorConsent.cpp).
    QCoro::Task<> checkpointUnlessReviewed();

    // ---- Review run (AppCoordinatorReviewRun.cpp) ----
    QCoro::Task<> askBackendReviewToStop();
    // The selection as the run found it, back in selectingTurns.
    QCoro::Task<> restoreReviewSelection();
    // Runs the review whose id is `taskID`, then lets go of the task while
    // it is still the current one.
    QCoro::Task<> runReviewTask(Platform::Uuid taskID, Platform::CancellationToken cancellation);
    QCoro::Task<> submitSelectedTurnsForReview(Platform::CancellationToken cancellation);
    QCoro::Task<> submitToBackend(std::optional<Platform::Uuid> runTaskID, std::optional<QString> expectedAccount,
        std::vector<SpeechTurn> selectedTurns, std::vector<CandidateMoment> finalCandidates, QString screeningLabel);
    QCoro::Task<> finishLocalReview(std::vector<CandidateMoment> finalCandidates,
        Platform::CancellationToken cancellation);
    // Defined with the outcomes (AppCoordinatorOutcomes.cpp). True once the
    // local review is sealed into the store; it joins the history on screen
    // only while the signed-in account still owns the local data.
    QCoro::Task<bool> archiveCurrentReview();
    // True when the outcome names an archive now in the history.
    // `presentCurrent` is asked only once the history has been read again,
    // since the run it speaks for may have been cancelled meanwhile; an
    // empty one never presents.
    QCoro::Task<bool> acceptBackendOutcome(BackendReviewRunOutcome outcome, std::function<bool()> presentCurrent);
    // Runs whose local review is being sealed or is sealed, until they end
    // (a failed seal lets go at once): a cancel then would return to the
    // selection of a review already saved (and synced), which the next run
    // would save and upload again.
    int localReviewsArchiving_ = 0;
    // Runs not yet ended, including those a cancel or a settings restore let
    // go of: a deletion before their end would miss the archive they still
    // write.
    int reviewRunsInProgress_ = 0;
    // The session whose review went into the history. No checkpoint made
    // without a stage marks it unsubmitted again; only continuing the
    // workday does.
    std::optional<Platform::Uuid> reviewedSessionID_;
    friend struct AppCoordinatorReviewRunTestAccess;

    // ---- Turn selection (AppCoordinatorSelection.cpp).
    // Checkpoints the selection, then records `event`.
    QCoro::Task<> checkpointSelection(QString event);

    // ---- Shared helpers.
    // Whether the signed-in account may use the local data now.
    bool isLocalDataAccessible() const;
    Platform::json::Date now() const;
    static void record(const QString& code);
    // The error's description as shown to the user.
    static QString localizedDescription(const std::exception_ptr& error);
    // Lets a task nobody awaits run to its end; a failure is only logged.
    void runDetached(QCoro::Task<> task);

    template <typename T, typename U> bool assignObserved(T& field, U&& value, void (AppCoordinator::*changed)())
    {
        return Corvale::assignObserved(*this, field, std::forward<U>(value), changed);
    }
    template <typename T, typename U> void assignNotifying(T& field, U&& value, void (AppCoordinator::*changed)())
    {
        Corvale::assignNotifying(*this, field, std::forward<U>(value), changed);
    }

    AppCoordinatorServices services_;
    ReviewSettings reviewSettings_;
    ReviewRun reviewRun_;
    PracticeSpeechController practiceSpeech_;
    ReviewLibrary reviewLibrary_;
    // Constant for the coordinator's life.
    AudioCaptureService& audioCapture_;
    const std::shared_ptr<MurmuroTranscriptionService> murmuroTranscriptionService_;
    SpeechPlaybackService& speechPlayback_;
    SpeechTurnBuilder speechTurnBuilder_;
    std::shared_ptr<BackendMainReviewModel> backendReview_;
    const bool isHeadphoneRouteAvailable_ = true;
    std::function<void()> menuBarStateDidChange_;
    bool hasFinishedStartup_ = false;
    Platform::qt::MouseButtonWatch mouseButtonWatch_ = Platform::qt::MouseButtonWatch::application();
    // Replaced transcription services whose stopped runs may still be on
    // the engine executor.
    std::vector<std::shared_ptr<LocalTranscriptionService>> retiredTranscriptionServices_;
    // While startFreshSession() waits for the session's file to go.
    bool isStartingFreshSession_ = false;
    // ---- Review outcomes (AppCoordinatorOutcomes.cpp) and the library
    // (ReviewLibrary) ----
public:
    // A cloud review that ended while the application was closed, offline or
    // interrupted, taken into the history without changing the screen: when
    // the recovery card comes on screen, and when the network returns.
    QCoro::Task<> inspectBackendReview();
    QCoro::Task<> recoverBackendReviewAfterNetworkChange();
    // The recovery card's buttons: starts the action on the next turn and
    // returns; a retry without cloud consent only asks for it. A saved
    // outcome opens its review's page.
    void resumeBackendReview(BackendMainReviewModel::Action action);

    ReviewLibrary& reviewLibrary() noexcept { return reviewLibrary_; }
    const ReviewLibrary& reviewLibrary() const noexcept { return reviewLibrary_; }
    QCoro::Task<> dismissReviewIssue(CoachingIssue issue, IssueFeedback reason)
    {
        return reviewLibrary_.dismissReviewIssue(std::move(issue), reason);
    }
    QCoro::Task<> dismissArchivedIssue(
        CoachingIssue issue, Platform::Uuid archiveID, std::optional<IssueFeedback> reason)
    {
        return reviewLibrary_.dismissArchivedIssue(std::move(issue), archiveID, reason);
    }
    QCoro::Task<> toggleHighlight(CoachingIssue issue, Platform::Uuid archiveID)
    {
        return reviewLibrary_.toggleHighlight(std::move(issue), archiveID);
    }
    QCoro::Task<> setNextFocus(IssueType type) { return reviewLibrary_.setNextFocus(type); }
    QCoro::Task<> reloadSyncedReviews() { return reviewLibrary_.reloadSyncedReviews(); }
    std::weak_ptr<ReviewSyncCoordinator> reviewSyncCoordinator() const
    {
        return reviewLibrary_.reviewSyncCoordinator();
    }
    std::optional<ReviewArchive> archive(const Platform::Uuid& archiveID) const
    {
        return reviewLibrary_.archive(archiveID);
    }
    std::optional<ReviewArchive> currentReviewArchive() const { return reviewLibrary_.currentReviewArchive(); }
    std::vector<ProgressSignal> currentProgressSignals() const { return reviewLibrary_.currentProgressSignals(); }
    int comparableReviewCount() const { return reviewLibrary_.comparableReviewCount(); }
    int comparableReviewCount(const Platform::Uuid& throughArchiveID) const
    {
        return reviewLibrary_.comparableReviewCount(throughArchiveID);
    }
    std::vector<IssueType> availableNextFocusTypes() const { return reviewLibrary_.availableNextFocusTypes(); }
    std::vector<IssueType> nextFocusOptions(const ReviewArchive& archive) const
    {
        return reviewLibrary_.nextFocusOptions(archive);
    }
    bool isLatestReview(const Platform::Uuid& archiveID) const { return reviewLibrary_.isLatestReview(archiveID); }
    QString progressLabel(const CoachingIssue& issue) const { return reviewLibrary_.progressLabel(issue); }
    bool isHighlighted(const CoachingIssue& issue, const Platform::Uuid& archiveID) const
    {
        return reviewLibrary_.isHighlighted(issue, archiveID);
    }

private:
    friend struct AppCoordinatorOutcomesTestAccess;

    void presentArchive(const ReviewArchive& archive);
    QCoro::Task<> acceptRecoveredOutcome(BackendReviewRunOutcome outcome);
    QCoro::Task<> runBackendReviewAction(BackendMainReviewModel::Action action);
    QCoro::Task<> refreshAccount();

    // ---- Practice speech and local data (PracticeSpeechController,
    // AppCoordinatorDataDeletion.cpp) ----
public:
    PracticeSpeechController& practiceSpeech() noexcept { return practiceSpeech_; }
    const PracticeSpeechController& practiceSpeech() const noexcept { return practiceSpeech_; }
    void playPracticeExample(const QString& text) { practiceSpeech_.playPracticeExample(text); }
    void previewPracticeVoice() { practiceSpeech_.previewPracticeVoice(); }
    PracticeSpeechRate displayedPracticeSpeechRate(const QString& text) const
    {
        return practiceSpeech_.displayedPracticeSpeechRate(text);
    }
    QCoro::Task<> preloadPracticeSpeech(QStringList texts) { return practiceSpeech_.preloadPracticeSpeech(texts); }
    void setPracticeSpeechVisible(const QStringList& texts, const QString& voiceIdentifier, bool visible)
    {
        practiceSpeech_.setPracticeSpeechVisible(texts, voiceIdentifier, visible);
    }
    const QList<SpeechVoiceOption>& availablePracticeVoices() const
    {
        return practiceSpeech_.availablePracticeVoices();
    }

    // The privacy settings' deletions; refused (settingsMessage says why)
    // without ownership of the local data, in staging, while a cloud review
    // is unresolved or while a review run is in progress.
    QCoro::Task<> deleteTodayData();
    QCoro::Task<> deleteAllData();
    // The closed account's local clean-up; identities other than
    // "production_…" are ignored. Pending under "closedAccountLocalCleanup"
    // until it is done or the local data turns out to be someone else's.
    QCoro::Task<> clearClosedAccountData(QString ownerIdentity);
    // Runs every pending clean-up again, one after another.
    QCoro::Task<> retryClosedAccountCleanup();
    // Wipes the local data for the signed-in account to take it over.
    // Throws FileError (fileWriteUnknown) when nobody is signed in, and the
    // store's errors.
    QCoro::Task<> clearLocalDataForCurrentAccount();
    QString diagnosticReport() const;
    // The most recent saved transcript into savedTranscriptPreview.
    QCoro::Task<> loadMostRecentTranscript();
    void copyMostRecentTranscript();

private:
    // Ends the workday without saving anything.
    void stopWorkdayForDeletion();
    // Store calls deleting local data that have not returned: the files are
    // still there, and a recovery, continue or resume then would restore
    // what is being deleted.
    int localDataDeletions_ = 0;
    bool isDeletingLocalData() const noexcept { return localDataDeletions_ > 0; }
    // The offer to recover a session, taken off the screen while a deletion
    // decides whether its file stays.
    struct RecoveryOffer {
        PersistedWorkdaySession session;
        QString summary;
    };
    // After a failed deletion: the offer comes back unless its file went all
    // the same or another offer took its place.
    QCoro::Task<> reofferUnlessDeleted(RecoveryOffer offer);
    // The first refusal of a deletion, set as settingsMessage; false when
    // none applies.
    bool refuseDeletion();
    // Starts the store's `deletion` and awaits it, refusing recoveries
    // meanwhile; the offer of a session it `takes` is withdrawn before the
    // store is asked and comes back if the deletion fails. A failure is
    // shown in the settings and recorded as `failureEvent`. True only when
    // the deletion went through and the coordinator is still there.
    QCoro::Task<bool> deleteStoredData(std::function<QCoro::Task<>()> deletion, QString failureEvent,
        std::function<bool(const PersistedWorkdaySession&)> takes);
    // Nothing saved and nothing shown: the library and the transcript.
    void resetReviewHistory();
    // Withdraws the recovery offer whose session file is gone.
    QCoro::Task<> withdrawDeletedRecoveryOffer(bool allSessionsDeleted);
    void withdrawRecoveryOffer();
    void queueReviewDeletions(std::vector<Platform::Uuid> reviewIDs);
    QCoro::Task<> clearDiagnosticLog();
    // Ends a review run without restoring anything.
    void dropReviewTask();
    QCoro::Task<bool> deleteClosedAccountLocally(QString ownerIdentity, QString accountID);
};

} // namespace Corvale
