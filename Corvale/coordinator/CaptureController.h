#pragma once

#include "Corvale/capture/AudioInputDevice.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/MicrophonePermissionState.h"
#include "Corvale/capture/TranscriptUpdate.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/coordinator/KeptAudioTranscription.h"
#include "Corvale/coordinator/MurmuroModelsStatus.h"
#include "Corvale/coordinator/WorkdayState.h"
#include "Platform/audio/AudioFormat.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class AudioCaptureService;
class ConsentStore;
class MurmuroTranscriptionService;
class ReviewSettings;
class WorkdaySession;

// The microphone and the transcription service it feeds: starting, pausing,
// resuming and finishing capture in the workday session, the service the
// chosen engine asks for, the microphone's permission and the change of the
// default input device. What capture transcribes goes into the session.
// It also knows whether the transducer's models are on disk (looked at off
// the GUI thread) and has them loaded ahead of the first start only while
// that engine is chosen and they are there.
//
// GUI thread only. Properties notify only on a real change, except the
// transcription service, which notifies on every assignment. Operations
// never throw: in a state that does not allow them they do nothing, and a
// failure sets the session's captureErrorMessage and records a diagnostic
// event.
class CaptureController final : public QObject {
    Q_OBJECT

    CORVALE_OBSERVED_ONCE(Corvale::MicrophonePermissionState, microphonePermission, setMicrophonePermission)
    CORVALE_OBSERVED_ONCE(QString, selectedMicrophone, setSelectedMicrophone)
    Q_PROPERTY(bool isHeadphoneRouteAvailable READ isHeadphoneRouteAvailable CONSTANT)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, pendingMicrophoneChangeName, setPendingMicrophoneChangeName)
    // What the last look at the disk found of the transducer's models.
    CORVALE_OBSERVED_ONCE(Corvale::MurmuroModelsStatus, murmuroModels, setMurmuroModels)
    // While a resume or a finish has the transducer transcribe the audio it
    // kept: which step, and how long that audio is.
    CORVALE_OBSERVED_ONCE(
        std::optional<Corvale::KeptAudioTranscription>, keptAudioTranscription, setKeptAudioTranscription)
    // The service capture feeds; replaced at every start and resume.
    CORVALE_PRIVATE_ALWAYS(
        std::shared_ptr<Corvale::LocalTranscriptionService>, transcriptionService, setTranscriptionService)
    Q_PROPERTY(bool canStart READ canStart NOTIFY canStartChanged)

public:
    // What capture uses; every reference must outlive it.
    struct Services {
        AudioCaptureService& audioCapture;
        // The one engine-backed transcription service, reused at every start.
        std::shared_ptr<MurmuroTranscriptionService> murmuroTranscriptionService;
        // A new service of the system recogniser.
        std::function<std::shared_ptr<LocalTranscriptionService>()> makeSpeechTranscriptionService;
        // Where the transcription services recognise; null lets a replaced
        // service go at once.
        Platform::qt::Executor* engine = nullptr;
        const ConsentStore& consent;
        MicrophonePermissionState microphonePermission;
        std::function<QCoro::Task<MicrophonePermissionState>()> requestMicrophoneAccess;
        // Whether the signed-in account may use the local data now.
        std::function<bool()> isLocalDataAccessible;
        // What keeps the transducer's models from loading, in Chinese; none
        // when they are all on disk. Blocks on the file system: run on `io`.
        // Empty: the application's resources are looked at.
        std::function<std::optional<QString>()> findMissingMurmuroModels = {};
        // Where the models are looked for; null: on the calling thread.
        Platform::qt::Executor* io = nullptr;
    };

    // What capture asks of the rest of the workday.
    struct Hooks {
        // finish() stopped the microphone and waits for the last results.
        std::function<void()> finishWillAwaitLastResults;
    };

    // How long a pause or a finish waits for the transducer's answers, from
    // the click: the live recognition's wait and, in a finish, the kept
    // audio's transcription share it. What is not answered by then is kept
    // (a pause) or lost, and said so (a finish). Loading the models again for
    // the kept audio is not counted: the page says that it waits for it, and
    // the user may give the kept audio up meanwhile. With the models' own
    // load of a second or two, a pause or finish ends within two minutes.
    static constexpr std::chrono::seconds lastResultsBound { 110 };

    // Makes the first service and, on the next turn, looks for the
    // transducer's models. `session` and `settings` must outlive the
    // controller.
    CaptureController(
        Services services, WorkdaySession& session, const ReviewSettings& settings, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Whether capture may start: attestation, input route and ownership of
    // the local data, in this order.
    bool canStart() const;
    // Never changes.
    bool isHeadphoneRouteAvailable() const noexcept { return isHeadphoneRouteAvailable_; }

    // Opens a session and starts capture; asks for the microphone first
    // when that was never decided. Refused while a start or resume prepares
    // and while local data is being deleted. A session the workday still
    // holds makes way only as WorkdaySession::clearToReplaceSession()
    // allows.
    QCoro::Task<> start() { return startNewSession(0); }
    // The same, the user having agreed to lose `agreedLoss` turns of the
    // session the workday holds.
    QCoro::Task<> startNewSession(int agreedLoss);
    // Stops capture and waits for the last transcript results.
    QCoro::Task<> pause();
    // Restarts capture in a new segment of the same session. Refused while
    // a start or resume prepares, while a fresh start deletes the session
    // and while local data is being deleted.
    QCoro::Task<> resume();
    // Stops capture, waits for the last results and offers every turn for
    // review. Refused while a fresh start deletes the session.
    QCoro::Task<> finish();
    // The user gives up the audio a finish is transcribing for the
    // transducer's models, rather than wait: the finish goes on to offer the
    // turns without it. Does nothing unless keptAudioTranscription() says it
    // can be given up.
    void giveUpKeptAudio();
    // The user's answers to a change of the default input device.
    void confirmMicrophoneChangeAndResume();
    void keepMicrophoneChangePaused();
    // The question goes unanswered (the workday was reset).
    void withdrawMicrophoneChange();
    // The microphone and the service stop; nothing is waited for. The
    // session ends with it: audio kept for the transducer's models goes.
    void stop();

    // How long the audio lasts that capture took and no recogniser has
    // transcribed yet, kept until the transducer's models load again: the
    // next resume or the finish transcribes it; quitting or ending the
    // session loses it. Any thread.
    std::chrono::milliseconds untranscribedAudio() const;

    // Looks at the disk again for the transducer's models, off the GUI
    // thread, for when they may have been made or removed since (the
    // settings window opens); then loads them ahead of the first start if
    // that engine is chosen. A look already under way is not repeated.
    void refreshMurmuroModels();

Q_SIGNALS:
    void canStartChanged();

private:
    friend struct AppCoordinatorTestAccess;
    friend struct CoordinatorState;

    // Why audio stays kept once its transcription has ended; null when none
    // does.
    struct KeptAudioFailure {
        std::exception_ptr why;
    };

    QCoro::Task<> lookAtMurmuroModels();
    // Loads the transducer's models ahead of the first start, once, while
    // that engine is chosen and they are known to be there.
    void preloadChosenEngine();
    // A start error of the engine chosen before no longer applies.
    void engineChoiceDidChange();
    // The running service's recogniser was given up on: capture pauses, as
    // the user's pause does, and once it has the page says why, what was
    // kept and what resuming does. Also said when it stops during the
    // user's own pause.
    void recognizerDidStop(const std::exception_ptr& why);
    // Drops the audio kept for the transducer's models, recording how long
    // it was.
    void discardKeptAudio();
    // Has the transducer transcribe the audio it kept, loading its models
    // again for it when they are not ready, while keptAudioTranscription()
    // says so (until the caller ends it). Returns why audio stays kept (a
    // CancellationError when stopped meanwhile); null when none does.
    QCoro::Task<KeptAudioFailure> transcribeKeptAudio(bool canBeGivenUp);
    // The finish's: transcribes the kept audio unless the user gives it up
    // first; when it cannot be transcribed, gives it up and returns what to
    // tell the user.
    QCoro::Task<std::optional<QString>> transcribeKeptAudioBeforeReview();
    // Runs transcribeKeptAudio() for the finish and settles `outcome` with
    // its result, unless giveUpKeptAudio() has settled it first.
    QCoro::Task<> settleKeptAudio(std::shared_ptr<QPromise<KeptAudioFailure>> outcome);

    void configureTranscriptionService();
    // Keeps a replaced service until its cancelled runs are off the engine
    // executor, then lets it go.
    void retireTranscriptionService(std::shared_ptr<LocalTranscriptionService> service);
    QCoro::Task<> releaseWhenIdle(const LocalTranscriptionService* service);
    // Throws CancellationError without a current attestation, else what the
    // capture start throws.
    void startAudioCapture(const Platform::audio::AudioFormat& analysisFormat);
    void failCaptureStart(LocalTranscriptionService& service, const QString& message);
    void failCaptureResume(LocalTranscriptionService& service, const QString& message);
    using CaptureStartFailure = void (CaptureController::*)(LocalTranscriptionService&, const QString&);
    // Starts `service` for start() or resume(). The format comes back only
    // when the service runs and the workday is still `expectedState`;
    // otherwise what happened is already handled and preparing has ended
    // (or the controller is gone).
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> startTranscriptionService(
        std::shared_ptr<LocalTranscriptionService> service, bool countsTurns, WorkdayState expectedState,
        QString contextChangedEvent, CaptureStartFailure fail);
    // Whether a start of `service` in `expectedState` is still wanted (not
    // when `offerCameBack`, which waits for the user's answer); if not,
    // stops the service, records `contextChangedEvent` and ends preparing.
    bool keepStarting(LocalTranscriptionService& service, WorkdayState expectedState,
        const QString& contextChangedEvent, bool offerCameBack = false);
    // Opens the microphone for the running `service` and enters capturing,
    // or hands the failure to `fail`.
    void enterCapturing(LocalTranscriptionService& service, const Platform::audio::AudioFormat& format,
        CaptureStartFailure fail, const QString& capturingEvent);
    // Lets the current service finish its last results; true when the
    // workday is still finishing afterwards, else finalizing has ended.
    QCoro::Task<bool> awaitLastTranscriptResults();
    // After a wait of pause() or finish(): whether the workday still
    // finishes; if not, finalizing ends.
    bool isStillFinishing();
    QCoro::Task<> handleMicrophoneChange(std::optional<AudioInputDevice> device);
    // Hands a change reported on the capture thread to
    // handleMicrophoneChange on the GUI thread.
    std::function<void(std::optional<AudioInputDevice>)> deviceChangeHandler();
    // Only start()'s handler counts turns in diagnostic events.
    LocalTranscriptionService::UpdateHandler transcriptUpdateHandler(bool countsTurns);

    Services services_;
    WorkdaySession& session_;
    const ReviewSettings& settings_;
    Hooks hooks_;
    const bool isHeadphoneRouteAvailable_ = true;
    // Replaced transcription services whose stopped runs may still be on
    // the engine executor.
    std::vector<std::shared_ptr<LocalTranscriptionService>> retiredTranscriptionServices_;
    // A pause waits for the last transcript results.
    bool isPausing_ = false;
    // Why the running service's recogniser was given up on while capturing
    // or pausing; said once the pause ends.
    std::exception_ptr recognizerStop_;
    // While a finish transcribes the kept audio: what it awaits, settled by
    // the transcription or by the user giving the audio up.
    std::shared_ptr<QPromise<KeptAudioFailure>> keptAudioOutcome_;
    bool isLookingAtMurmuroModels_ = false;
    // Since the models were last found missing.
    bool hasPreloadedMurmuro_ = false;
    // The message a transcription service's failed start or stopped
    // recogniser left on the workday page, which a change of engine takes
    // away.
    std::optional<QString> engineFailure_;
};

} // namespace Corvale
