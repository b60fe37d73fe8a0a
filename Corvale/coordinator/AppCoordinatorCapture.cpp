/*
 * Drives capture through the workday states. Start and resume bring up a transcription service and
 * then audio capture; pause and finish stop the audio and wait for the last transcript results; a
 * microphone change pauses capture until the user decides what to do. Every coroutine checks the
 * workday state and the preparing flags on entry, holds a QPointer to itself, and re-checks it and
 * the state after each await. isPreparingCapture_ is raised when a start or resume begins and
 * cleared on each later exit while the coordinator lives. Replaced transcription services stay in
 * a retired list until the engine's pool has drained. Final transcript updates feed the turn
 * builder and save a checkpoint while capturing.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/storage/ConsentStore.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/NextTurn.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QMetaObject>
#include <QPointer>

namespace Corvale {

namespace {

// With no device reported, the name falls back to the capture service's default input name.
QString deviceName(const std::optional<AudioInputDevice>& device)
{
    return device ? device->name : AudioCaptureService::defaultInputName();
}

} // namespace

// ---- Opening and closing capture

QCoro::Task<> AppCoordinator::start()
{
    // Starting needs the ready state, no start already preparing, and local data the current
    // account may use. Any other call does nothing.
    if (workdayState_ != WorkdayState::ready || isPreparingCapture_ || !isLocalDataAccessible()) {
        co_return;
    }
    record(QStringLiteral("capture_start_requested"));
    setCaptureErrorMessage(std::nullopt);
    setIsPreparingCapture(true);
    const QPointer self(this);

    // The system is asked only while permission is undetermined. An earlier refusal is not asked
    // again.
    if (microphonePermission_ == MicrophonePermissionState::notDetermined) {
        const MicrophonePermissionState answer = co_await services_.requestMicrophoneAccess();
        if (!self) {
            co_return;
        }
        setMicrophonePermission(answer);
        record(answer == MicrophonePermissionState::authorized ? QStringLiteral("microphone_authorized")
                                                                : QStringLiteral("microphone_not_authorized"));
    }
    // Checked after the question, so an answer just given is already part of canStart.
    if (!canStart()) {
        record(QStringLiteral("capture_start_blocked"));
        setIsPreparingCapture(false);
        co_return;
    }
    // Any answer other than authorized ends the start. Only denied sets the message, which tells
    // the user to allow the app in the system's microphone settings.
    if (microphonePermission_ != MicrophonePermissionState::authorized) {
        if (microphonePermission_ == MicrophonePermissionState::denied) {
            setCaptureErrorMessage(
                QStringLiteral("请在“系统设置中的麦克风权限”中允许Corvale使用麦克风。"));
        }
        record(QStringLiteral("capture_start_permission_denied"));
        setIsPreparingCapture(false);
        co_return;
    }
    // Whether the day can be saved locally is on the page before capture
    // starts; capture runs either way.
    co_await checkLocalSaving();
    if (!self) {
        co_return;
    }
    // The permission answer or the keyring may have taken a while: the
    // workday may have moved on meanwhile.
    if (workdayState_ != WorkdayState::ready) {
        record(QStringLiteral("capture_start_context_changed"));
        setIsPreparingCapture(false);
        co_return;
    }

    // The service is chosen from the current engine setting. The local copy is the instance that
    // startTranscriptionService later compares with the member, to detect a replacement made
    // meanwhile.
    configureTranscriptionService();
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    // Start passes true for countsTurns, so this service's updates record the turn-count
    // milestones; resume passes false.
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> starting = startTranscriptionService(service, true,
        WorkdayState::ready, QStringLiteral("capture_start_context_changed"), &AppCoordinator::failCaptureStart);
    const std::optional<Platform::audio::AudioFormat> format = co_await std::move(starting);
    if (!self || !format) {
        co_return;
    }

    // The session fields are set only once the service has delivered a format. The builder opens
    // the session and its first segment at the same instant.
    const Platform::json::Date startedAt = now();
    setStartedAt(startedAt);
    setActiveSessionID(Platform::Uuid::random());
    setLastTranscriptCheckpointAt(std::nullopt);
    speechTurnBuilder_.beginSession(startedAt);
    speechTurnBuilder_.beginSegment(startedAt);
    enterCapturing(*service, *format, &AppCoordinator::failCaptureStart, QStringLiteral("capture_started"));
}

// Undoes what start had set: the session id, the start time and the preparing flag. It also
// records the exception's localized text as the capture error.
void AppCoordinator::failCaptureStart(LocalTranscriptionService& service, const std::exception_ptr& failure)
{
    service.stop();
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setCaptureErrorMessage(localizedDescription(failure));
    record(QStringLiteral("capture_start_failed"));
    setIsPreparingCapture(false);
}

// Returns the analysis format, or nullopt once the outcome is already handled: the coordinator is
// gone, the context changed, or the failure callback ran.
QCoro::Task<std::optional<Platform::audio::AudioFormat>> AppCoordinator::startTranscriptionService(
    std::shared_ptr<LocalTranscriptionService> service, bool countsTurns, WorkdayState expectedState,
    QString contextChangedEvent, CaptureStartFailure fail)
{
    const QPointer self(this);
    std::optional<Platform::audio::AudioFormat> format;
    std::exception_ptr failure;
    // The failure is held rather than thrown, so that the context checks below can run before it
    // is reported.
    try {
        LocalTranscriptionService::UpdateHandler onUpdate = transcriptUpdateHandler(countsTurns);
        format = co_await service->start(std::move(onUpdate));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    // Checked before the failure: a revocation meanwhile stops the service,
    // whose start then fails only because it was superseded.
    if (workdayState_ != expectedState || !canStart() || transcriptionService_ != service) {
        service->stop();
        record(contextChangedEvent);
        setIsPreparingCapture(false);
        co_return std::nullopt;
    }
    if (failure) {
        (this->*fail)(*service, failure);
        co_return std::nullopt;
    }
    co_return format;
}

// Starting audio may throw, for instance CancellationError when consent is missing. The error goes
// through the same failure handler as a failed service start.
void AppCoordinator::enterCapturing(LocalTranscriptionService& service, const Platform::audio::AudioFormat& format,
    CaptureStartFailure fail, const QString& capturingEvent)
{
    try {
        startAudioCapture(format);
    } catch (...) {
        (this->*fail)(service, std::current_exception());
        return;
    }
    // Capture runs again: an earlier failure (of a resume, say) no longer
    // describes it.
    setCaptureErrorMessage(std::nullopt);
    setWorkdayState(WorkdayState::capturing);
    record(capturingEvent);
    setIsPreparingCapture(false);
}

// Returns true only if the workday is still finishing with the workplace permission confirmed.
// Otherwise it clears the finalizing flag and returns false, leaving the state to whatever moved
// it.
QCoro::Task<bool> AppCoordinator::awaitLastTranscriptResults()
{
    const QPointer self(this);
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    co_await service->finish();
    if (!self) {
        co_return false;
    }
    // A revocation (or anything else that moved the workday on) while the
    // last results came in has already decided where the workday stands.
    if (!workplacePermissionConfirmed_ || workdayState_ != WorkdayState::finishing) {
        setIsFinalizingCapture(false);
        co_return false;
    }
    co_return true;
}

// Only capturing can pause. The state passes through finishing while the last results arrive, and
// becomes paused only after that.
QCoro::Task<> AppCoordinator::pause()
{
    if (workdayState_ != WorkdayState::capturing) {
        co_return;
    }
    audioCapture_.stop();
    setIsFinalizingCapture(true);
    setWorkdayState(WorkdayState::finishing);
    const QPointer self(this);
    QCoro::Task<bool> lastResults = awaitLastTranscriptResults();
    const bool stillFinishing = co_await std::move(lastResults);
    if (!self || !stillFinishing) {
        co_return;
    }
    // The checkpoint task is obtained before the state turns paused and is awaited after both
    // flags are set.
    QCoro::Task<> checkpoint = saveTranscriptCheckpoint();
    setWorkdayState(WorkdayState::paused);
    setIsFinalizingCapture(false);
    co_await std::move(checkpoint);
    if (self) {
        record(QStringLiteral("capture_paused"));
    }
}

// Resume keeps the session and its turns: below it opens a new segment, not a new session.
QCoro::Task<> AppCoordinator::resume()
{
    // A start or resume still preparing would otherwise be joined by a
    // second service start, leaving two services running; a session whose
    // file is being deleted is not to be written again.
    if (workdayState_ != WorkdayState::paused || !isHeadphoneRouteAvailable_ || isPreparingCapture_
        || isStartingFreshSession_ || isDeletingLocalData() || !isLocalDataAccessible()) {
        co_return;
    }
    setIsPreparingCapture(true);
    configureTranscriptionService();
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    const QPointer self(this);
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> starting = startTranscriptionService(service, false,
        WorkdayState::paused, QStringLiteral("capture_resume_context_changed"), &AppCoordinator::failCaptureResume);
    const std::optional<Platform::audio::AudioFormat> format = co_await std::move(starting);
    if (!self || !format) {
        co_return;
    }
    // A new segment marks the gap left by the pause inside the same session.
    speechTurnBuilder_.beginSegment(now());
    enterCapturing(*service, *format, &AppCoordinator::failCaptureResume, QStringLiteral("capture_resumed"));
}

void AppCoordinator::failCaptureResume(LocalTranscriptionService& service, const std::exception_ptr& failure)
{
    service.stop();
    setCaptureErrorMessage(localizedDescription(failure));
    record(QStringLiteral("capture_resume_failed"));
    setIsPreparingCapture(false);
}

// Finishing is allowed from capturing or paused, but not while a fresh session is being started.
QCoro::Task<> AppCoordinator::finish()
{
    if ((workdayState_ != WorkdayState::capturing && workdayState_ != WorkdayState::paused)
        || isStartingFreshSession_) {
        co_return;
    }
    audioCapture_.stop();
    setIsFinalizingCapture(true);
    // The processing page shows the finalizing stage, with a Chinese line saying it waits for the
    // last English transcription, before the state changes.
    setReviewStage(ReviewProcessingStage::finalizingTranscript);
    setReviewProgressText(QStringLiteral("正在等待最后一段英文转写完成…"));
    setWorkdayState(WorkdayState::finishing);
    const QPointer self(this);
    QCoro::Task<bool> lastResults = awaitLastTranscriptResults();
    const bool stillFinishing = co_await std::move(lastResults);
    if (!self || !stillFinishing) {
        co_return;
    }
    // The review list is every turn the builder holds, across all segments of the session.
    setTurnsForReview(speechTurnBuilder_.allTurns());
    setReviewSelectionNotice(std::nullopt);
    // Every turn starts selected.
    setExcludedTurnIDs({});
    // Bumping the revision tells views that the list was rebuilt, even when the turn count is the
    // same.
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::selectingTurns);
    setIsFinalizingCapture(false);
    // The count is taken before the await, because turnsForReview_ can change while the checkpoint
    // is saved.
    const std::size_t turnCount = turnsForReview_.size();
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
    if (self) {
        // The event name carries the count; for example, 12 turns give
        // review_turn_selection_started_12.
        record(QStringLiteral("review_turn_selection_started_%1").arg(turnCount));
    }
}

// ---- Microphone changes

void AppCoordinator::confirmMicrophoneChangeAndResume()
{
    // Without a pending change there is nothing to confirm.
    if (!pendingMicrophoneChangeName_) {
        return;
    }
    setPendingMicrophoneChangeName(std::nullopt);
    // The newly selected microphone is whatever the system now reports as the default input.
    setSelectedMicrophone(deviceName(audioCapture_.currentDefaultInputDevice()));
    // Resume is queued for the next event-loop turn and runs detached.
    Platform::qt::runOnNextTurn(this, [this] { runDetached(resume()); });
}

// Capture stays paused; only the pending question is cleared.
void AppCoordinator::keepMicrophoneChangePaused()
{
    if (!pendingMicrophoneChangeName_) {
        return;
    }
    setPendingMicrophoneChangeName(std::nullopt);
    record(QStringLiteral("microphone_change_left_paused"));
}

// A device change matters only while capturing. It pauses capture, and the user's answer then
// resumes or keeps the pause.
QCoro::Task<> AppCoordinator::handleMicrophoneChange(std::optional<AudioInputDevice> device)
{
    if (workdayState_ != WorkdayState::capturing) {
        co_return;
    }
    audioCapture_.stop();
    // Stopped, not finished: the audio of the old device is not waited for.
    transcriptionService_->stop();
    // As in pause, the checkpoint task is obtained before the state turns paused.
    QCoro::Task<> checkpoint = saveTranscriptCheckpoint();
    setWorkdayState(WorkdayState::paused);
    // With no device reported, the pending name is a Chinese notice saying no usable microphone
    // was found.
    setPendingMicrophoneChangeName(device ? device->name : QStringLiteral("未找到可用麦克风"));
    record(device ? QStringLiteral("microphone_change_detected") : QStringLiteral("microphone_change_unavailable"));
    co_await std::move(checkpoint);
}

// ---- Services

void AppCoordinator::configureTranscriptionService()
{
    // The current service is stopped before the member is replaced, so no instance keeps running
    // unseen.
    transcriptionService_->stop();
    std::shared_ptr<LocalTranscriptionService> replaced = transcriptionService_;
    // For murmuro the shared service is reused; for apple a new service is made each time.
    switch (reviewSettings_.transcriptionEngine()) {
    case TranscriptionEngine::murmuro:
        setTranscriptionService(murmuroTranscriptionService_);
        break;
    case TranscriptionEngine::apple:
        setTranscriptionService(services_.makeSpeechTranscriptionService());
        break;
    }
    // Murmuro to murmuro leaves the same instance in place, which retireTranscriptionService
    // ignores.
    retireTranscriptionService(std::move(replaced));
    // The event name carries the engine's raw value after the fixed prefix.
    record(QStringLiteral("transcription_engine_") + rawValue(reviewSettings_.transcriptionEngine()));
}

void AppCoordinator::retireTranscriptionService(std::shared_ptr<LocalTranscriptionService> service)
{
    // A null service, or the instance still in use, is never placed in the retired list.
    if (!service || service == transcriptionService_) {
        return;
    }
    const LocalTranscriptionService* retired = service.get();
    retiredTranscriptionServices_.push_back(std::move(service));
    runDetached(releaseWhenIdle(retired));
}

QCoro::Task<> AppCoordinator::releaseWhenIdle(const LocalTranscriptionService* service)
{
    const QPointer self(this);
    // A stopped run has left at most the job it was in and its ending job
    // on the serial executor; the ending is queued once that job returns,
    // so the second pass queues behind both.
    for (int pass = 0; pass < 2; ++pass) {
        // The pool is read again on each pass. With no engine or no pool, the service is released
        // at once.
        QThreadPool* pool = services_.engine ? services_.engine->pool() : nullptr;
        if (pool == nullptr) {
            break;
        }
        const auto nothing = [] {};
        // An empty job on the engine's pool completes only after the jobs queued ahead of it.
        QFuture<void> drained = QtConcurrent::run(pool, nothing);
        co_await drained;
        if (!self) {
            co_return;
        }
    }
    // Matched by address. The raw pointer is only compared here, never dereferenced.
    std::erase_if(retiredTranscriptionServices_,
        [service](const std::shared_ptr<LocalTranscriptionService>& retired) { return retired.get() == service; });
}

// Throws CancellationError without a current attestation or a confirmed workplace permission.
// enterCapturing then treats this as a failed start or resume.
void AppCoordinator::startAudioCapture(const Platform::audio::AudioFormat& analysisFormat)
{
    if (!services_.stores.consent.hasCurrentAttestation() || !workplacePermissionConfirmed_) {
        throw Platform::CancellationError();
    }
    // Capture is always stopped before the service is replaced, so the
    // service outlives every buffer of this capture.
    const std::weak_ptr<LocalTranscriptionService> service = transcriptionService_;
    audioCapture_.start(
        analysisFormat,
        [service](const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) {
            // Buffers that arrive after the service has been released are dropped.
            if (const auto current = service.lock()) {
                current->consume(buffer, time);
            }
        },
        [self = QPointer(this)](std::optional<AudioInputDevice> device) {
            // The application object outlives the coordinator: a change
            // reported after the coordinator went finds it gone there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, device = std::move(device)] {
                    if (self) {
                        // The change is handled detached, on the thread of the application object.
                        self->runDetached(self->handleMicrophoneChange(device));
                    }
                },
                Qt::QueuedConnection);
        });
    // Records which device capture actually opened.
    setSelectedMicrophone(deviceName(audioCapture_.currentDefaultInputDevice()));
}

// ---- Transcript intake

LocalTranscriptionService::UpdateHandler AppCoordinator::transcriptUpdateHandler(bool countsTurns)
{
    // An update that arrives after the coordinator is gone is ignored.
    return [self = QPointer(this), countsTurns](const TranscriptUpdate& update) {
        if (self) {
            self->takeTranscriptUpdate(update, countsTurns);
        }
    };
}

// Updates are dropped while local data is inaccessible or the workplace permission is unconfirmed.
// Partial updates change only the live text; final ones become turns.
void AppCoordinator::takeTranscriptUpdate(const TranscriptUpdate& update, bool countsTurns)
{
    if (!isLocalDataAccessible() || !workplacePermissionConfirmed_) {
        return;
    }
    setLatestTranscript(update.text);
    setIsLatestTranscriptFinal(update.isFinal);
    if (update.isFinal) {
        speechTurnBuilder_.ingest(update);
        setSpeechTurnCount(static_cast<int>(speechTurnBuilder_.allTurns().size()));
        // Every final update while capturing: a crash loses at most the
        // sentence being spoken.
        if (workdayState_ == WorkdayState::capturing) {
            runDetached(saveTranscriptCheckpoint());
        }
    }
    // Milestones fire at multiples of ten, such as 10 or 20, and only for a service started by
    // start, since resume passes countsTurns false.
    if (countsTurns && speechTurnCount_ > 0 && speechTurnCount_ % 10 == 0) {
        record(QStringLiteral("speech_turn_count_%1").arg(speechTurnCount_));
    }
}

// Returns the builder's turns, including those not yet saved in a checkpoint.
std::vector<SpeechTurn> AppCoordinator::currentTranscriptTurns() const
{
    return speechTurnBuilder_.allTurns();
}

} // namespace Corvale
