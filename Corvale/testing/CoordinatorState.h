/*
 * Gives tests two direct ways to set each listed property: on the owning object itself, or on an
 * AppCoordinator that reaches the owner through the accessor named in the second macro argument.
 * For every line, the macro takes the value type from the owner's const getter, with const and
 * reference removed. It then defines a same-named alias and two static overloads that forward the
 * moved value to the owner's own setter. The overloads differ only in their first parameter type.
 * The macro is undefined at the end, so it is confined to this struct.
 */
#pragma once

#include "Corvale/coordinator/AppCoordinator.h"

#include <type_traits>
#include <utility>

// Defines `setter` for tests on the object that owns the property and on the
// coordinator that holds that object.
#define CORVALE_STATE_SETTER(Owner, object, name, setter)                                                              \
    using setter##Value = std::remove_cvref_t<decltype(std::declval<const Owner&>().name())>;                          \
    static void setter(Owner& owner, setter##Value value)                                                              \
    {                                                                                                                  \
        owner.setter(std::move(value));                                                                                \
    }                                                                                                                  \
    static void setter(AppCoordinator& coordinator, setter##Value value)                                               \
    {                                                                                                                  \
        coordinator.object().setter(std::move(value));                                                                 \
    }

namespace Corvale {

// Puts the coordinator's objects into a state directly, as their operations
// would have left it: the setters are their owners' alone, and tests reach
// them here.
struct CoordinatorState {
    // For example, this line defines setWorkdayStateValue as the plain type returned by
    // WorkdaySession::workdayState() const. It defines setWorkdayState(WorkdaySession&, value),
    // which calls owner.setWorkdayState, and setWorkdayState(AppCoordinator&, value), which calls
    // coordinator.session().setWorkdayState. The value is taken by value and moved on, so callers
    // may pass either a copy or a temporary. A line compiles only if the getter is callable on a
    // const owner, the owner has a setter of that name that accepts the value, and the coordinator
    // has the accessor. Repeating a line fails to compile because the alias and both overloads
    // would be redefined.
    CORVALE_STATE_SETTER(WorkdaySession, session, workdayState, setWorkdayState)
    CORVALE_STATE_SETTER(WorkdaySession, session, startedAt, setStartedAt)
    CORVALE_STATE_SETTER(WorkdaySession, session, activeSessionID, setActiveSessionID)
    CORVALE_STATE_SETTER(WorkdaySession, session, isPreparingCapture, setIsPreparingCapture)
    CORVALE_STATE_SETTER(WorkdaySession, session, isFinalizingCapture, setIsFinalizingCapture)
    CORVALE_STATE_SETTER(WorkdaySession, session, captureErrorMessage, setCaptureErrorMessage)
    CORVALE_STATE_SETTER(WorkdaySession, session, localSavingUnavailableReason, setLocalSavingUnavailableReason)
    CORVALE_STATE_SETTER(WorkdaySession, session, latestTranscript, setLatestTranscript)
    CORVALE_STATE_SETTER(WorkdaySession, session, isLatestTranscriptFinal, setIsLatestTranscriptFinal)
    CORVALE_STATE_SETTER(WorkdaySession, session, speechTurnCount, setSpeechTurnCount)
    CORVALE_STATE_SETTER(WorkdaySession, session, lastTranscriptSavedAt, setLastTranscriptSavedAt)
    CORVALE_STATE_SETTER(WorkdaySession, session, pendingRecoverySummary, setPendingRecoverySummary)
    CORVALE_STATE_SETTER(WorkdaySession, session, turnsForReview, setTurnsForReview)
    CORVALE_STATE_SETTER(WorkdaySession, session, reviewTurnListRevision, setReviewTurnListRevision)
    CORVALE_STATE_SETTER(WorkdaySession, session, pendingReviewToggleIDs, setPendingReviewToggleIDs)
    CORVALE_STATE_SETTER(WorkdaySession, session, excludedTurnIDs, setExcludedTurnIDs)
    CORVALE_STATE_SETTER(WorkdaySession, session, reviewSelectionNotice, setReviewSelectionNotice)

    CORVALE_STATE_SETTER(CaptureController, capture, microphonePermission, setMicrophonePermission)
    CORVALE_STATE_SETTER(CaptureController, capture, selectedMicrophone, setSelectedMicrophone)
    CORVALE_STATE_SETTER(CaptureController, capture, pendingMicrophoneChangeName, setPendingMicrophoneChangeName)
    CORVALE_STATE_SETTER(CaptureController, capture, murmuroModels, setMurmuroModels)
    CORVALE_STATE_SETTER(CaptureController, capture, keptAudioTranscription, setKeptAudioTranscription)

    CORVALE_STATE_SETTER(WorkdaySession, session, workplacePermissionConfirmed, setWorkplacePermissionConfirmed)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, transcriptionEngine, setTranscriptionEngine)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, reviewLocalLimit, setReviewLocalLimit)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, reviewCandidateLimit, setReviewCandidateLimit)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, reviewCardLimit, setReviewCardLimit)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, practiceVoiceIdentifier, setPracticeVoiceIdentifier)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, cloudAnalysisAllowed, setCloudAnalysisAllowed)
    CORVALE_STATE_SETTER(ReviewSettings, reviewSettings, showingCloudConsent, setShowingCloudConsent)

    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewProgressText, setReviewProgressText)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewStage, setReviewStage)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewPreliminaryCount, setReviewPreliminaryCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewPreliminaryResolved, setReviewPreliminaryResolved)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewRuleScannedCount, setReviewRuleScannedCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewLocalReviewedCount, setReviewLocalReviewedCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewLocalTotalCount, setReviewLocalTotalCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewPreviewItems, setReviewPreviewItems)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCurrentText, setReviewCurrentText)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCurrentState, setReviewCurrentState)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewRecentItems, setReviewRecentItems)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCandidateScannedCount, setReviewCandidateScannedCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCandidateSelectionTotal, setReviewCandidateSelectionTotal)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewSelectedTurnCount, setReviewSelectedTurnCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCandidateCount, setReviewCandidateCount)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCandidateResolved, setReviewCandidateResolved)
    CORVALE_STATE_SETTER(ReviewRun, reviewRun, reviewCardsResolved, setReviewCardsResolved)

    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, libraryPage, setLibraryPage)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, dailyReview, setDailyReview)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, reviewHistory, setReviewHistory)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, currentReviewArchiveID, setCurrentReviewArchiveID)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, nextFocusType, setNextFocusType)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, reviewSourceLabel, setReviewSourceLabel)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, reviewScreeningLabel, setReviewScreeningLabel)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, reviewNotice, setReviewNotice)
    CORVALE_STATE_SETTER(
        ReviewLibrary, reviewLibrary, reviewHistoryUnavailableReason, setReviewHistoryUnavailableReason)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, rankedReviewCandidates, setRankedReviewCandidates)
    CORVALE_STATE_SETTER(ReviewLibrary, reviewLibrary, dismissedReviewIssueIDs, setDismissedReviewIssueIDs)

    CORVALE_STATE_SETTER(LocalDataCleanup, localDataCleanup, settingsMessage, setSettingsMessage)
    CORVALE_STATE_SETTER(LocalDataCleanup, localDataCleanup, savedTranscriptPreview, setSavedTranscriptPreview)

    CORVALE_STATE_SETTER(
        PracticeSpeechController, practiceSpeech, isPreparingPracticeVoice, setIsPreparingPracticeVoice)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, preparingPracticeText, setPreparingPracticeText)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, playingPracticeText, setPlayingPracticeText)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, practicePlaybackText, setPracticePlaybackText)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, practicePlaybackRate, setPracticePlaybackRate)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, practiceVoiceNotice, setPracticeVoiceNotice)
    CORVALE_STATE_SETTER(PracticeSpeechController, practiceSpeech, kokoroAvailability, setKokoroAvailability)
};

} // namespace Corvale

#undef CORVALE_STATE_SETTER
