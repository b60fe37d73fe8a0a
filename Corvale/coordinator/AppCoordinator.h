#pragma once

#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/LocalDataCleanup.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdayObjects.h"
#include "Corvale/coordinator/WorkdaySession.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

struct AppCoordinatorServices;

// The application's one workday coordinator: a façade over the objects that
// hold the workday, built and wired here. WorkdaySession (the workday, its
// session, checkpoints, recovery and turn selection), CaptureController
// (the microphone and the transcription service), ReviewSettings (limits,
// engine, cloud consent), ReviewRun (the run and the processing page),
// ReviewOutcomes (the cloud review model and what a run ends in),
// ReviewLibrary (history, current review, dismissals, favourites, focus),
// PracticeSpeechController and LocalDataCleanup (deletions and the settings
// restore). What one concern does to another is a call written in the
// constructor; the members below forward in one line, and observers connect
// to the object that owns a property.
//
// GUI thread only. Operations never throw (but for
// clearLocalDataForCurrentAccount): in a state that does not allow them they
// do nothing, and a failure sets one Chinese sentence in a message property
// and records a diagnostic event. Operations that await return a task; the
// caller that does not await it starts it detached.
class AppCoordinator final : public QObject {
    Q_OBJECT

    // ---- Workday state.
    CORVALE_FORWARD_PROPERTY(session_, WorkdayState, workdayState)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<Platform::json::Date>, startedAt)
    CORVALE_FORWARD_PROPERTY(session_, bool, isPreparingCapture)
    CORVALE_FORWARD_PROPERTY(session_, bool, isFinalizingCapture)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<QString>, captureErrorMessage)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<QString>, localSavingUnavailableReason)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<QString>, lostKeyNotice)
    CORVALE_FORWARD_PROPERTY(session_, bool, workplacePermissionConfirmed)
    CORVALE_FORWARD_PROPERTY(capture_, MicrophonePermissionState, microphonePermission)

    // ---- Audio input and services.
    CORVALE_FORWARD_PROPERTY(capture_, QString, selectedMicrophone)
    CORVALE_FORWARD_PROPERTY(capture_, std::optional<QString>, pendingMicrophoneChangeName)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, TranscriptionEngine, transcriptionEngine)
    CORVALE_FORWARD_PROPERTY(capture_, MurmuroModelsStatus, murmuroModels)

    // ---- Live transcript, checkpoint and recovery.
    CORVALE_FORWARD_PROPERTY(session_, QString, latestTranscript)
    CORVALE_FORWARD_PROPERTY(session_, bool, isLatestTranscriptFinal)
    CORVALE_FORWARD_PROPERTY(session_, int, speechTurnCount)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<Platform::json::Date>, lastTranscriptSavedAt)
    CORVALE_FORWARD_PROPERTY(cleanup_, std::optional<QString>, savedTranscriptPreview)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<QString>, pendingRecoverySummary)

    // ---- Turn selection.
    CORVALE_FORWARD_PROPERTY(session_, std::vector<SpeechTurn>, turnsForReview)
    CORVALE_FORWARD_PROPERTY(session_, int, reviewTurnListRevision)
    CORVALE_FORWARD_PROPERTY(session_, std::set<Platform::Uuid>, pendingReviewToggleIDs)
    CORVALE_FORWARD_PROPERTY(session_, std::optional<QString>, reviewSelectionNotice)

    // ---- Cloud consent.
    CORVALE_FORWARD_PROPERTY(reviewSettings_, bool, cloudAnalysisAllowed)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, bool, showingCloudConsent)

    // ---- Review-run progress, shown on the processing page.
    CORVALE_FORWARD_PROPERTY(reviewRun_, QString, reviewProgressText)
    CORVALE_FORWARD_PROPERTY(reviewRun_, ReviewProcessingStage, reviewStage)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewPreliminaryCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewPreliminaryResolved)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewRuleScannedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewLocalReviewedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewLocalTotalCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QList<ReviewProcessingItem>, reviewPreviewItems)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QString, reviewCurrentText)
    CORVALE_FORWARD_PROPERTY(reviewRun_, std::optional<ReviewProcessingItem::State>, reviewCurrentState)
    CORVALE_FORWARD_PROPERTY(reviewRun_, QList<ReviewProcessingTrailItem>, reviewRecentItems)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateScannedCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateSelectionTotal)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewSelectedTurnCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, int, reviewCandidateCount)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewCandidateResolved)
    CORVALE_FORWARD_PROPERTY(reviewRun_, bool, reviewCardsResolved)

    // ---- Results and library.
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, ReviewLibraryPage, libraryPage)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::vector<CoachingIssue>, dailyReview)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::vector<ReviewArchive>, reviewHistory)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::optional<Platform::Uuid>, currentReviewArchiveID)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::optional<IssueType>, nextFocusType)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, QString, reviewSourceLabel)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, QString, reviewScreeningLabel)
    CORVALE_FORWARD_PROPERTY(reviewLibrary_, std::optional<QString>, reviewNotice)
    CORVALE_FORWARD_PROPERTY(cleanup_, std::optional<QString>, settingsMessage)

    // ---- Review limits.
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewLocalLimit)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewCandidateLimit)
    CORVALE_FORWARD_PROPERTY(reviewSettings_, int, reviewCardLimit)

    // ---- Practice speech.
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, bool, isPreparingPracticeVoice)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, preparingPracticeText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, playingPracticeText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, practicePlaybackText)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, PracticeSpeechRate, practicePlaybackRate)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, std::optional<QString>, practiceVoiceNotice)
    CORVALE_FORWARD_PROPERTY(practiceSpeech_, QString, practiceVoiceIdentifier)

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

    // ---- The concern objects, for the pages that show them.
    WorkdaySession& session() noexcept { return session_; }
    const WorkdaySession& session() const noexcept { return session_; }
    CaptureController& capture() noexcept { return capture_; }
    const CaptureController& capture() const noexcept { return capture_; }
    ReviewSettings& reviewSettings() noexcept { return reviewSettings_; }
    const ReviewSettings& reviewSettings() const noexcept { return reviewSettings_; }
    ReviewRun& reviewRun() noexcept { return reviewRun_; }
    const ReviewRun& reviewRun() const noexcept { return reviewRun_; }
    ReviewOutcomes& reviewOutcomes() noexcept { return outcomes_; }
    const ReviewOutcomes& reviewOutcomes() const noexcept { return outcomes_; }
    ReviewLibrary& reviewLibrary() noexcept { return reviewLibrary_; }
    const ReviewLibrary& reviewLibrary() const noexcept { return reviewLibrary_; }
    PracticeSpeechController& practiceSpeech() noexcept { return practiceSpeech_; }
    const PracticeSpeechController& practiceSpeech() const noexcept { return practiceSpeech_; }
    LocalDataCleanup& localDataCleanup() noexcept { return cleanup_; }
    const LocalDataCleanup& localDataCleanup() const noexcept { return cleanup_; }
    // All of them, for the shell that routes between their pages.
    WorkdayObjects objects() noexcept
    {
        return { session_, capture_, reviewSettings_, reviewRun_, outcomes_, reviewLibrary_, practiceSpeech_,
            cleanup_ };
    }

    // ---- Derived state.
    int unsavedTranscriptTurnCount() const noexcept { return session_.unsavedTranscriptTurnCount(); }
    bool hasUnsavedTranscript() const noexcept { return session_.hasUnsavedTranscript(); }
    const std::optional<SessionReplacement>& heldSessionReplacement() const noexcept
    {
        return session_.heldSessionReplacement();
    }
    QString menuBarSymbol() const { return session_.menuBarSymbol(); }
    QString statusText() const { return session_.statusText(); }
    bool canStart() const { return capture_.canStart(); }
    bool isHeadphoneRouteAvailable() const noexcept { return capture_.isHeadphoneRouteAvailable(); }
    const std::function<void()>& menuBarStateDidChange() const noexcept { return session_.menuBarStateDidChange(); }
    void setMenuBarStateDidChange(std::function<void()> callback)
    {
        session_.setMenuBarStateDidChange(std::move(callback));
    }
    BackendMainReviewModel& backendReview() const noexcept { return outcomes_.backendReview(); }
    void setBackendReview(std::shared_ptr<BackendMainReviewModel> model) { outcomes_.setBackendReview(model); }
    int effectiveReviewCandidateLimit() const noexcept { return reviewSettings_.effectiveReviewCandidateLimit(); }
    void syncReviewSettingsFromPersistence() { reviewSettings_.syncReviewSettingsFromPersistence(); }

    // ---- Checkpoints, privacy setup and launch recovery.
    QCoro::Task<> completePrivacySetup() { return session_.completePrivacySetup(); }
    // The sealed store moved the files of a lost master key aside and made a
    // new key: the user is told, and the history is read afresh.
    void sealedFilesWereSetAside();
    // The sealed store has the master key again after the keychain could
    // not give it: what the start could not read (the history, the session
    // left unsubmitted) is read now, and the keyring's reason goes.
    void localEncryptionKeyRegained();
    QCoro::Task<> persistForLifecycleChange() { return session_.persistForLifecycleChange(); }
    QCoro::Task<> recoverPendingSession(int agreedLoss = 0) { return session_.recoverPendingSession(agreedLoss); }
    QCoro::Task<> discardPendingSession() { return cleanup_.discardPendingSession(); }
    QCoro::Task<> continueWorkdayFromReview() { return session_.continueWorkdayFromReview(); }
    QCoro::Task<> startFreshSession() { return session_.startFreshSession(); }
    QCoro::Task<> replaceLosingUnsavedTurns(int agreedLoss) { return session_.replaceLosingUnsavedTurns(agreedLoss); }
    void keepHeldSession() { session_.keepHeldSession(); }

    // ---- Capture.
    QCoro::Task<> start() { return capture_.start(); }
    QCoro::Task<> pause() { return capture_.pause(); }
    QCoro::Task<> resume() { return capture_.resume(); }
    QCoro::Task<> finish() { return capture_.finish(); }
    void confirmMicrophoneChangeAndResume() { capture_.confirmMicrophoneChangeAndResume(); }
    void keepMicrophoneChangePaused() { capture_.keepMicrophoneChangePaused(); }
    void refreshMurmuroModels() { capture_.refreshMurmuroModels(); }
    std::vector<SpeechTurn> currentTranscriptTurns() const { return session_.currentTranscriptTurns(); }

    // ---- Consents and settings.
    QCoro::Task<> revokeWorkplaceConsent() { return session_.revokeWorkplaceConsent(); }
    void requestCloudConsent() { reviewSettings_.requestCloudConsent(); }
    void dismissCloudConsentForLogin() { reviewSettings_.dismissCloudConsentForLogin(); }
    void resolveCloudConsent(bool allowed) { reviewSettings_.resolveCloudConsent(allowed); }
    void revokeCloudConsent() { reviewSettings_.revokeCloudConsent(); }
    QCoro::Task<bool> restoreDefaultSettings() { return cleanup_.restoreDefaultSettings(); }

    // ---- Review run.
    void beginSelectedTurnsReview() { reviewRun_.beginSelectedTurnsReview(); }
    void cancelReviewProcessing() { reviewRun_.cancelReviewProcessing(); }

    // ---- Turn selection.
    std::vector<SpeechTurn> selectedTurnsForReview() const { return session_.selectedTurnsForReview(); }
    std::set<Platform::Uuid> selectedTurnIDsForReview() const { return session_.selectedTurnIDsForReview(); }
    bool isTurnSelectedForReview(const Platform::Uuid& id) const { return session_.isTurnSelectedForReview(id); }
    QCoro::Task<> replaceTurnsSelectedForReview(std::set<Platform::Uuid> ids)
    {
        return session_.replaceTurnsSelectedForReview(std::move(ids));
    }
    QCoro::Task<> selectAllTurnsForReview() { return session_.selectAllTurnsForReview(); }
    QCoro::Task<> setTurn(Platform::Uuid id, bool selectedForReview) { return session_.setTurn(id, selectedForReview); }
    QCoro::Task<> stageTurnsForReviewToggle(std::set<Platform::Uuid> ids)
    {
        return session_.stageTurnsForReviewToggle(std::move(ids));
    }
    QCoro::Task<> commitStagedReviewToggle() { return session_.commitStagedReviewToggle(); }
    QCoro::Task<> correctTurn(Platform::Uuid id, QString text) { return session_.correctTurn(id, std::move(text)); }
    QCoro::Task<> returnFromReviewSelection() { return session_.returnFromReviewSelection(); }
    void setMouseButtonWatch(Platform::qt::MouseButtonWatch watch) { session_.setMouseButtonWatch(std::move(watch)); }

    // ---- Review outcomes.
    QCoro::Task<> inspectBackendReview() { return outcomes_.inspectBackendReview(); }
    QCoro::Task<> recoverBackendReviewAfterNetworkChange()
    {
        return outcomes_.recoverBackendReviewAfterNetworkChange();
    }
    void resumeBackendReview(BackendMainReviewModel::Action action) { outcomes_.resumeBackendReview(action); }

    // ---- Library.
    void refreshVisibleReview() { reviewLibrary_.refreshVisibleReview(); }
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

    // ---- Practice speech.
    void stopPracticeSpeech() { practiceSpeech_.stopPracticeSpeech(); }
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

    // ---- Local data.
    QCoro::Task<> deleteTodayData() { return cleanup_.deleteTodayData(); }
    QCoro::Task<> deleteAllData() { return cleanup_.deleteAllData(); }
    QCoro::Task<> clearClosedAccountData(QString ownerIdentity)
    {
        return cleanup_.clearClosedAccountData(std::move(ownerIdentity));
    }
    QCoro::Task<> retryClosedAccountCleanup() { return cleanup_.retryClosedAccountCleanup(); }
    QCoro::Task<> clearLocalDataForCurrentAccount() { return cleanup_.clearLocalDataForCurrentAccount(); }
    QCoro::Task<QString> diagnosticReport() const { return cleanup_.diagnosticReport(); }
    QCoro::Task<> loadMostRecentTranscript() { return cleanup_.loadMostRecentTranscript(); }
    void copyMostRecentTranscript() { cleanup_.copyMostRecentTranscript(); }

Q_SIGNALS:
    void startupFinished();

private:
    // Tests set and read the objects' private state through it.
    friend struct AppCoordinatorTestAccess;
    friend struct AppCoordinatorReviewRunTestAccess;
    friend struct AppCoordinatorOutcomesTestAccess;

    // What each object does to the others.
    void wireConcerns();
    QCoro::Task<> finishStartup(bool attestationCurrent);
    // Whether the signed-in account may use the local data now.
    bool isLocalDataAccessible() const;

    std::unique_ptr<AppCoordinatorServices> services_;
    ReviewSettings reviewSettings_;
    PracticeSpeechController practiceSpeech_;
    WorkdaySession session_;
    CaptureController capture_;
    ReviewLibrary reviewLibrary_;
    ReviewOutcomes outcomes_;
    ReviewRun reviewRun_;
    LocalDataCleanup cleanup_;
    bool hasFinishedStartup_ = false;
};

} // namespace Corvale
