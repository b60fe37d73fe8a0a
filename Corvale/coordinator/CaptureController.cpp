#include "Corvale/coordinator/CaptureController.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/capture/KeptAudioRefusedError.h"
#include "Corvale/capture/ModelFailureLine.h"
#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Corvale/capture/RecognizerStoppedError.h"
#include "Corvale/capture/AudioLengthText.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/storage/ConsentStore.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/qt/Executor.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/RunOffThread.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Corvale {

namespace {

QString deviceName(const std::optional<AudioInputDevice>& device)
{
    return device ? device->name : AudioCaptureService::defaultInputName();
}

QString microphoneChangeName(const std::optional<AudioInputDevice>& device)
{
    return device ? device->name : QStringLiteral("未找到可用麦克风");
}

std::optional<QString> findMissingBundledModels()
{
    if (const std::optional<BundledMurmuroModels::ModelError> missing = BundledMurmuroModels::missingParakeetModels()) {
        return QString::fromUtf8(missing->what());
    }
    return std::nullopt;
}

const char* const kModelErrorDomain = "MLModel";

// The loader's words on a model that did not load, as the page says them:
// the model's folder and why, on one line. They stay English, as the
// engine's log has them, in full.
QString loaderWords(const Platform::PlatformError& error)
{
    return QString::fromStdString(ModelFailureLine::of(error.what()));
}

// What a transcription service's failed start leaves on the workday page:
// its description, and for models that are not there or do not load, what
// the user can do about it.
QString engineStartFailureMessage(const std::exception_ptr& failure)
{
    const QString otherEngine = QStringLiteral("也可以在“设置 → 转写方式”中改用系统本机转写。");
    try {
        std::rethrow_exception(failure);
    } catch (const BundledMurmuroModels::ModelError&) {
        return localizedDescription(failure) + QString::fromStdString(BundledMurmuroModels::howToMakeModels())
            + otherEngine;
    } catch (const Platform::PlatformError& error) {
        if (error.domain() == kModelErrorDomain
            && error.code() == Platform::ml::ModelLoadFailure::serverUnavailableCode) {
            return QStringLiteral("App 内置语音模型无法加载（%1）。这不是模型文件的问题：用来加载并运行模型的程序 "
                                  "corvale-model-server 无法在这台电脑上运行（Corvale "
                                  "可能安装不完整，或系统不支持），请重新构建或安装后"
                                  "再试。")
                       .arg(loaderWords(error))
                + otherEngine;
        }
        if (error.domain() == kModelErrorDomain) {
            return QStringLiteral("App 内置语音模型无法加载（%1）。模型文件可能已损坏，或不是 scripts/convert-models "
                                  "生成的，请重新生成，见 README“Models”。")
                       .arg(loaderWords(error))
                + otherEngine;
        }
    } catch (...) {
    }
    return localizedDescription(failure);
}

// Why the transducer could not transcribe, in one or two Chinese sentences.
QString modelFailureDescription(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::PlatformError& error) {
        if (error.domain() == kModelErrorDomain) {
            return QStringLiteral("App 内置语音模型无法加载（%1）。").arg(loaderWords(error));
        }
    } catch (...) {
    }
    return localizedDescription(failure);
}

const QString kRepeatedFailureAdvice
    = QStringLiteral("如果反复出现这种情况，模型文件可能已损坏，或不是 scripts/convert-models 生成的，请重新生成，见 "
                     "README“Models”。也可以在“设置 → 转写方式”中改用系统本机转写。");

bool isNoAnswer(const std::exception_ptr& why)
{
    try {
        std::rethrow_exception(why);
    } catch (const RecognizerStoppedError& error) {
        return error.kind() == RecognizerStoppedError::Kind::noAnswer;
    } catch (...) {
    }
    return false;
}

// What the workday page says when the recogniser was given up on and
// capture paused: why, that the transcript is kept, and what becomes of the
// `kept` audio it did not transcribe. A model that did not answer may only
// have met a busy machine, which its description says; one that stopped or
// keeps failing may be one the converter did not make.
QString recognizerStopMessage(const std::exception_ptr& why, std::chrono::milliseconds kept)
{
    const QString next = kept > std::chrono::milliseconds::zero()
        ? QStringLiteral(
            "还有 %1录音没有转写，已保留：继续录音时会重新加载模型，先转写这段录音；开始复盘时也会再试一次。")
              .arg(AudioLengthText::of(kept))
        : QStringLiteral("继续录音时会重新加载模型。");
    return localizedDescription(why) + QStringLiteral("录音已暂停，已转写的内容都已保留。") + next
        + (isNoAnswer(why) ? QString() : kRepeatedFailureAdvice);
}

// What the page says when the service did not start: for a recogniser
// given up on while it transcribed the kept audio, as for one given up on
// while capturing; otherwise (its models did not load, it refused the kept
// audio) why it could not start, and what becomes of the `kept` audio.
QString serviceStartFailureMessage(const std::exception_ptr& failure, std::chrono::milliseconds kept)
{
    QString advice;
    try {
        std::rethrow_exception(failure);
    } catch (const RecognizerStoppedError&) {
        return recognizerStopMessage(failure, kept);
    } catch (const KeptAudioRefusedError&) {
        // A model that refuses the same audio at every try may be one the
        // converter did not make.
        advice = kRepeatedFailureAdvice;
    } catch (...) {
    }
    const QString why = engineStartFailureMessage(failure);
    if (kept <= std::chrono::milliseconds::zero()) {
        return why;
    }
    return why
        + QStringLiteral("还有 %1录音没有转写，已保留：下次继续录音或开始复盘时会再试。").arg(AudioLengthText::of(kept))
        + advice;
}

// What is said where the kept audio is given up on.
QString keptAudioLossMessage(const std::exception_ptr& failure, std::chrono::milliseconds lost)
{
    return modelFailureDescription(failure)
        + QStringLiteral("之前有 %1录音因此没能转写，这段录音已放弃。").arg(AudioLengthText::of(lost));
}

// A recognition under way at a pause's or finish's click keeps its own
// bound, which must end, with the time a cancelled one takes to return,
// within theirs.
static_assert(
    CaptureController::lastResultsBound >= ParakeetWorker::longestRecognitionBound + ParakeetWorker::cancellationGrace);

} // namespace

CaptureController::CaptureController(
    Services services, WorkdaySession& session, const ReviewSettings& settings, QObject* parent)
    : QObject(parent)
    , microphonePermission_(services.microphonePermission)
    , selectedMicrophone_(deviceName(services.audioCapture.currentDefaultInputDevice()))
    , pendingMicrophoneChangeName_()
    , transcriptionService_(services.makeSpeechTranscriptionService())
    , services_(std::move(services))
    , session_(session)
    , settings_(settings)
{
    if (!services_.findMissingMurmuroModels) {
        services_.findMissingMurmuroModels = findMissingBundledModels;
    }
    connect(&session_, &WorkdaySession::workplacePermissionConfirmedChanged, this, &CaptureController::canStartChanged);
    connect(&settings_, &ReviewSettings::transcriptionEngineChanged, this, &CaptureController::engineChoiceDidChange);
    Platform::qt::runOnNextTurn(this, [this] { refreshMurmuroModels(); });
}

bool CaptureController::canStart() const
{
    return session_.workplacePermissionConfirmed() && isHeadphoneRouteAvailable_ && services_.isLocalDataAccessible();
}

void CaptureController::stop()
{
    services_.audioCapture.stop();
    transcriptionService_->stop();
    // It may be transcribing what it kept for another engine's resume.
    services_.murmuroTranscriptionService->stop();
    recognizerStop_ = nullptr;
    // The session the kept audio was said in ends here.
    discardKeptAudio();
}

std::chrono::milliseconds CaptureController::untranscribedAudio() const
{
    return services_.murmuroTranscriptionService->keptAudioDuration();
}

void CaptureController::discardKeptAudio()
{
    const std::chrono::milliseconds lost = untranscribedAudio();
    if (lost <= std::chrono::milliseconds::zero()) {
        return;
    }
    services_.murmuroTranscriptionService->discardKeptAudio();
    qCWarning(coordinatorLog) << "audio of" << lost.count() << "ms that was never transcribed is given up";
    Diagnostics::record(QStringLiteral("murmuro_kept_audio_lost_%1").arg(AudioLengthText::seconds(lost)));
}

// ---- Opening and closing capture

QCoro::Task<> CaptureController::startNewSession(int agreedLoss)
{
    // A capture started while a deletion runs would have its live
    // transcript blanked when the deletion ends.
    if (session_.workdayState() != WorkdayState::ready || session_.isPreparingCapture()
        || session_.isDeletingLocalData() || !services_.isLocalDataAccessible()) {
        co_return;
    }
    Diagnostics::record(QStringLiteral("capture_start_requested"));
    session_.prepareCaptureStart();
    const QPointer self(this);

    if (microphonePermission_ == MicrophonePermissionState::notDetermined) {
        const MicrophonePermissionState answer = co_await services_.requestMicrophoneAccess();
        if (!self) {
            co_return;
        }
        setMicrophonePermission(answer);
        Diagnostics::record(answer == MicrophonePermissionState::authorized
                ? QStringLiteral("microphone_authorized")
                : QStringLiteral("microphone_not_authorized"));
    }
    if (!canStart()) {
        Diagnostics::record(QStringLiteral("capture_start_blocked"));
        session_.endPreparingCapture();
        co_return;
    }
    if (microphonePermission_ != MicrophonePermissionState::authorized) {
        Diagnostics::record(QStringLiteral("capture_start_permission_denied"));
        session_.endPreparingCapture(microphonePermission_ == MicrophonePermissionState::denied
                ? std::optional(QStringLiteral("请在“系统设置中的麦克风权限”中允许Corvale使用麦克风。"))
                : std::nullopt);
        co_return;
    }
    // Whether the day can be saved locally is on the page before capture
    // starts; capture runs either way.
    const std::optional<Platform::Uuid> offeredBefore = session_.offeredSessionID();
    co_await session_.checkLocalSaving();
    if (!self) {
        co_return;
    }
    // A key had again may bring back the session the last run left, which
    // cannot be recovered once capture runs: the user answers that offer
    // before a new session begins.
    const auto offerCameBack
        = [&] { return session_.offeredSessionID() && session_.offeredSessionID() != offeredBefore; };
    // The permission answer or the keyring may have taken a while: the
    // workday may have moved on meanwhile.
    if (session_.workdayState() != WorkdayState::ready || offerCameBack()) {
        Diagnostics::record(QStringLiteral("capture_start_context_changed"));
        session_.endPreparingCapture();
        co_return;
    }
    // The session a withdrawn consent left is still the workday's, perhaps
    // with turns only memory holds.
    const WorkdaySession::Clearance clearance = co_await session_.clearToReplaceSession(SessionReplacement::newSession,
        agreedLoss, [&] { return session_.workdayState() == WorkdayState::ready && canStart() && !offerCameBack(); });
    if (!self) {
        co_return;
    }
    if (clearance != WorkdaySession::Clearance::granted) {
        if (clearance == WorkdaySession::Clearance::movedOn) {
            Diagnostics::record(QStringLiteral("capture_start_context_changed"));
        }
        session_.endPreparingCapture();
        co_return;
    }

    configureTranscriptionService();
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> starting = startTranscriptionService(service, true,
        WorkdayState::ready, QStringLiteral("capture_start_context_changed"), &CaptureController::failCaptureStart);
    const std::optional<Platform::audio::AudioFormat> format = co_await std::move(starting);
    if (!self || !format) {
        co_return;
    }
    // Word of the key from another reader while the engine started begins a
    // look of its own; the session opens only once it has ended.
    co_await session_.recoveryLookEnded();
    if (!self) {
        co_return;
    }
    if (!keepStarting(
            *service, WorkdayState::ready, QStringLiteral("capture_start_context_changed"), offerCameBack())) {
        co_return;
    }
    session_.openSession(session_.now());
    enterCapturing(*service, *format, &CaptureController::failCaptureStart, QStringLiteral("capture_started"));
}

void CaptureController::failCaptureStart(LocalTranscriptionService& service, const QString& message)
{
    service.stop();
    session_.closeUnstartedSession();
    Diagnostics::record(QStringLiteral("capture_start_failed"));
    session_.endPreparingCapture(message);
}

QCoro::Task<std::optional<Platform::audio::AudioFormat>> CaptureController::startTranscriptionService(
    std::shared_ptr<LocalTranscriptionService> service, bool countsTurns, WorkdayState expectedState,
    QString contextChangedEvent, CaptureStartFailure fail)
{
    const QPointer self(this);
    std::optional<Platform::audio::AudioFormat> format;
    std::exception_ptr failure;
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
    if (!keepStarting(*service, expectedState, contextChangedEvent)) {
        co_return std::nullopt;
    }
    if (failure) {
        const QString message = serviceStartFailureMessage(failure, untranscribedAudio());
        (this->*fail)(*service, message);
        engineFailure_ = message;
        co_return std::nullopt;
    }
    co_return format;
}

bool CaptureController::keepStarting(LocalTranscriptionService& service, WorkdayState expectedState,
    const QString& contextChangedEvent, bool offerCameBack)
{
    if (!offerCameBack && session_.workdayState() == expectedState && canStart()
        && transcriptionService_.get() == &service) {
        return true;
    }
    service.stop();
    Diagnostics::record(contextChangedEvent);
    session_.endPreparingCapture();
    return false;
}

void CaptureController::enterCapturing(LocalTranscriptionService& service, const Platform::audio::AudioFormat& format,
    CaptureStartFailure fail, const QString& capturingEvent)
{
    try {
        startAudioCapture(format);
    } catch (...) {
        (this->*fail)(service, localizedDescription(std::current_exception()));
        return;
    }
    Diagnostics::record(capturingEvent);
    session_.enterCapturing();
}

QCoro::Task<bool> CaptureController::awaitLastTranscriptResults()
{
    const QPointer self(this);
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    co_await service->finish();
    if (!self) {
        co_return false;
    }
    co_return isStillFinishing();
}

bool CaptureController::isStillFinishing()
{
    // A revocation (or anything else that moved the workday on) while the
    // last results came in has already decided where the workday stands.
    if (!session_.workplacePermissionConfirmed() || session_.workdayState() != WorkdayState::finishing) {
        session_.endFinalizingCapture();
        return false;
    }
    return true;
}

QCoro::Task<CaptureController::KeptAudioFailure> CaptureController::transcribeKeptAudio(bool canBeGivenUp)
{
    const std::shared_ptr<MurmuroTranscriptionService> murmuro = services_.murmuroTranscriptionService;
    const std::chrono::milliseconds length = untranscribedAudio();
    const QPointer self(this);
    const auto onStep = [self, length, canBeGivenUp](KeptAudioStep step) {
        if (self) {
            self->setKeptAudioTranscription(KeptAudioTranscription { step, length, canBeGivenUp });
        }
    };
    KeptAudioFailure failure;
    try {
        co_await murmuro->recognizeKeptAudio(transcriptUpdateHandler(false), onStep);
    } catch (...) {
        failure.why = std::current_exception();
    }
    co_return failure;
}

QCoro::Task<std::optional<QString>> CaptureController::transcribeKeptAudioBeforeReview()
{
    if (untranscribedAudio() <= std::chrono::milliseconds::zero()) {
        co_return std::nullopt;
    }
    const QPointer self(this);
    auto outcome = std::make_shared<QPromise<KeptAudioFailure>>();
    outcome->start();
    keptAudioOutcome_ = outcome;
    runCoordinatorTaskDetached(settleKeptAudio(outcome));
    const std::exception_ptr failure = (co_await outcome->future()).why;
    if (!self) {
        co_return std::nullopt;
    }
    if (keptAudioOutcome_ == outcome) {
        keptAudioOutcome_.reset();
    }
    setKeptAudioTranscription(std::nullopt);
    // Stopped: whoever stopped it decided what becomes of the session.
    if (!failure || Platform::CancellationError::isIn(failure)) {
        co_return std::nullopt;
    }
    const QString lost = keptAudioLossMessage(failure, untranscribedAudio());
    discardKeptAudio();
    co_return lost;
}

QCoro::Task<> CaptureController::settleKeptAudio(std::shared_ptr<QPromise<KeptAudioFailure>> outcome)
{
    const KeptAudioFailure failure = co_await transcribeKeptAudio(true);
    if (!outcome->future().isFinished()) {
        outcome->addResult(failure);
        outcome->finish();
    }
}

void CaptureController::giveUpKeptAudio()
{
    const std::shared_ptr<QPromise<KeptAudioFailure>> outcome = std::exchange(keptAudioOutcome_, nullptr);
    if (!outcome || outcome->future().isFinished()) {
        return;
    }
    // Its models may go on loading; nothing of this replay is delivered.
    services_.murmuroTranscriptionService->stop();
    discardKeptAudio();
    outcome->addResult(KeptAudioFailure {});
    outcome->finish();
}

QCoro::Task<> CaptureController::pause()
{
    if (session_.workdayState() != WorkdayState::capturing) {
        co_return;
    }
    services_.audioCapture.stop();
    session_.beginFinalizingCapture();
    const QPointer self(this);
    const auto limit = services_.murmuroTranscriptionService->limitRecognitions(lastResultsBound);
    isPausing_ = true;
    QCoro::Task<bool> lastResults = awaitLastTranscriptResults();
    const bool stillFinishing = co_await std::move(lastResults);
    if (!self) {
        co_return;
    }
    isPausing_ = false;
    std::exception_ptr recognizerStop = std::exchange(recognizerStop_, nullptr);
    if (!stillFinishing) {
        co_return;
    }
    const std::chrono::milliseconds kept = untranscribedAudio();
    if (!recognizerStop && kept > std::chrono::milliseconds::zero()) {
        // The limit came between two chunks, with none given up on.
        recognizerStop = std::make_exception_ptr(RecognizerStoppedError::noAnswerInTime(std::chrono::seconds::zero()));
    }
    if (recognizerStop) {
        const QString message = recognizerStopMessage(recognizerStop, kept);
        session_.reportCaptureError(message);
        engineFailure_ = message;
    }
    co_await session_.pauseWithCheckpoint();
    if (self) {
        Diagnostics::record(QStringLiteral("capture_paused"));
    }
}

QCoro::Task<> CaptureController::resume()
{
    // A start or resume still preparing would otherwise be joined by a
    // second service start, leaving two services running; a session whose
    // file is being deleted is not to be written again.
    if (session_.workdayState() != WorkdayState::paused || !isHeadphoneRouteAvailable_ || session_.isPreparingCapture()
        || session_.isStartingFreshSession() || session_.isDeletingLocalData() || !services_.isLocalDataAccessible()) {
        co_return;
    }
    session_.prepareCaptureResume();
    const QPointer self(this);
    // The transducer's kept audio belongs to the segment that ends here: it
    // is transcribed before the next one begins, whichever engine takes
    // that one, and capture does not go on without it.
    if (untranscribedAudio() > std::chrono::milliseconds::zero()) {
        QCoro::Task<KeptAudioFailure> transcribing = transcribeKeptAudio(false);
        const std::exception_ptr failure = (co_await std::move(transcribing)).why;
        if (!self) {
            co_return;
        }
        setKeptAudioTranscription(std::nullopt);
        // Its turns came in while paused, which takes no checkpoint of its
        // own: whatever happens next, they are in the file.
        if (session_.workdayState() == WorkdayState::paused) {
            runCoordinatorTaskDetached(session_.saveTranscriptCheckpoint());
        }
        if (!keepStarting(
                *transcriptionService_, WorkdayState::paused, QStringLiteral("capture_resume_context_changed"))) {
            co_return;
        }
        if (failure && Platform::CancellationError::isIn(failure)) {
            session_.endPreparingCapture();
            co_return;
        }
        if (failure) {
            // What it did not transcribe stays kept for the next resume or
            // the finish; the page says how long it is.
            const QString message = serviceStartFailureMessage(failure, untranscribedAudio());
            failCaptureResume(*services_.murmuroTranscriptionService, message);
            engineFailure_ = message;
            co_return;
        }
    }
    configureTranscriptionService();
    const std::shared_ptr<LocalTranscriptionService> service = transcriptionService_;
    QCoro::Task<std::optional<Platform::audio::AudioFormat>> starting = startTranscriptionService(service, false,
        WorkdayState::paused, QStringLiteral("capture_resume_context_changed"), &CaptureController::failCaptureResume);
    const std::optional<Platform::audio::AudioFormat> format = co_await std::move(starting);
    if (!self || !format) {
        co_return;
    }
    session_.beginSegment();
    enterCapturing(*service, *format, &CaptureController::failCaptureResume, QStringLiteral("capture_resumed"));
}

void CaptureController::failCaptureResume(LocalTranscriptionService& service, const QString& message)
{
    service.stop();
    Diagnostics::record(QStringLiteral("capture_resume_failed"));
    session_.endPreparingCapture(message);
}

QCoro::Task<> CaptureController::finish()
{
    if ((session_.workdayState() != WorkdayState::capturing && session_.workdayState() != WorkdayState::paused)
        || session_.isStartingFreshSession()) {
        co_return;
    }
    services_.audioCapture.stop();
    if (hooks_.finishWillAwaitLastResults) {
        hooks_.finishWillAwaitLastResults();
    }
    session_.beginFinalizingCapture();
    const QPointer self(this);
    // One limit for both waits: a model that did not answer the live
    // recognition is not waited for in full again on the kept audio.
    const auto limit = services_.murmuroTranscriptionService->limitRecognitions(lastResultsBound);
    QCoro::Task<bool> lastResults = awaitLastTranscriptResults();
    const bool stillFinishing = co_await std::move(lastResults);
    if (!self || !stillFinishing) {
        co_return;
    }
    recognizerStop_ = nullptr;
    // Loads the transducer's models once more for what they left kept.
    QCoro::Task<std::optional<QString>> keptAudio = transcribeKeptAudioBeforeReview();
    const std::optional<QString> lostAudio = co_await std::move(keptAudio);
    if (!self || !isStillFinishing()) {
        co_return;
    }
    session_.offerTurnsForReview(lostAudio);
    const std::size_t turnCount = session_.turnsForReview().size();
    co_await session_.checkpointSelectingTurns();
    if (self) {
        Diagnostics::record(QStringLiteral("review_turn_selection_started_%1").arg(turnCount));
    }
}

// ---- Microphone changes

void CaptureController::confirmMicrophoneChangeAndResume()
{
    if (!pendingMicrophoneChangeName_) {
        return;
    }
    withdrawMicrophoneChange();
    setSelectedMicrophone(deviceName(services_.audioCapture.currentDefaultInputDevice()));
    Platform::qt::runOnNextTurn(this, [this] { runCoordinatorTaskDetached(resume()); });
}

void CaptureController::keepMicrophoneChangePaused()
{
    if (!pendingMicrophoneChangeName_) {
        return;
    }
    withdrawMicrophoneChange();
    Diagnostics::record(QStringLiteral("microphone_change_left_paused"));
}

void CaptureController::withdrawMicrophoneChange()
{
    services_.audioCapture.endDefaultInputWatch();
    setPendingMicrophoneChangeName(std::nullopt);
}

QCoro::Task<> CaptureController::handleMicrophoneChange(std::optional<AudioInputDevice> device)
{
    // While the question is open it names the device the answer would take:
    // a microphone plugged in after the last one went can be confirmed.
    if (pendingMicrophoneChangeName_) {
        setPendingMicrophoneChangeName(microphoneChangeName(device));
        co_return;
    }
    if (session_.workdayState() != WorkdayState::capturing) {
        co_return;
    }
    services_.audioCapture.stop();
    // Stopped, not finished: the audio of the old device is not waited for.
    transcriptionService_->stop();
    QCoro::Task<> pausing = session_.pauseWithCheckpoint();
    setPendingMicrophoneChangeName(microphoneChangeName(device));
    services_.audioCapture.watchDefaultInput(deviceChangeHandler());
    Diagnostics::record(
        device ? QStringLiteral("microphone_change_detected") : QStringLiteral("microphone_change_unavailable"));
    co_await std::move(pausing);
}

std::function<void(std::optional<AudioInputDevice>)> CaptureController::deviceChangeHandler()
{
    return [self = QPointer(this)](std::optional<AudioInputDevice> device) {
        // The application object outlives the controller: a change
        // reported after the controller went finds it gone there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, device = std::move(device)] {
                if (self) {
                    runCoordinatorTaskDetached(self->handleMicrophoneChange(device));
                }
            },
            Qt::QueuedConnection);
    };
}

// ---- Services

void CaptureController::refreshMurmuroModels()
{
    if (isLookingAtMurmuroModels_) {
        return;
    }
    isLookingAtMurmuroModels_ = true;
    runCoordinatorTaskDetached(lookAtMurmuroModels());
}

QCoro::Task<> CaptureController::lookAtMurmuroModels()
{
    const QPointer self(this);
    std::function<std::optional<QString>()> findMissing = services_.findMissingMurmuroModels;
    std::optional<std::optional<QString>> missing;
    try {
        if (services_.io) {
            missing = co_await Platform::qt::runOffThread(*services_.io, std::move(findMissing));
        } else {
            missing = findMissing();
        }
    } catch (...) {
        // The I/O executor has shut down: the application is on its way out.
        qCWarning(coordinatorLog) << "looking for the transducer's models failed:"
                                  << QString::fromStdString(Platform::describeCurrentException());
    }
    if (!self) {
        co_return;
    }
    isLookingAtMurmuroModels_ = false;
    if (!missing) {
        co_return;
    }
    if (*missing) {
        hasPreloadedMurmuro_ = false;
        setMurmuroModels(MurmuroModelsStatus::missing(**missing));
        co_return;
    }
    setMurmuroModels(MurmuroModelsStatus::present());
    preloadChosenEngine();
}

void CaptureController::preloadChosenEngine()
{
    // Loading them costs seconds of every core and gigabytes of memory: not
    // for an engine nobody uses, nor for files that are not there.
    if (settings_.transcriptionEngine() != TranscriptionEngine::murmuro || !murmuroModels_.isPresent()
        || hasPreloadedMurmuro_) {
        return;
    }
    hasPreloadedMurmuro_ = true;
    runCoordinatorTaskDetached(services_.murmuroTranscriptionService->preload());
}

void CaptureController::engineChoiceDidChange()
{
    // Audio kept for the transducer's models is still transcribed with them
    // whichever engine runs next: what the page says of it stays true.
    if (untranscribedAudio() <= std::chrono::milliseconds::zero()) {
        if (const std::optional<QString> failure = std::exchange(engineFailure_, std::nullopt)) {
            session_.withdrawCaptureError(*failure);
        }
    }
    preloadChosenEngine();
}

void CaptureController::configureTranscriptionService()
{
    transcriptionService_->stop();
    std::shared_ptr<LocalTranscriptionService> replaced = transcriptionService_;
    switch (settings_.transcriptionEngine()) {
    case TranscriptionEngine::murmuro:
        setTranscriptionService(services_.murmuroTranscriptionService);
        break;
    case TranscriptionEngine::apple:
        setTranscriptionService(services_.makeSpeechTranscriptionService());
        break;
    }
    connect(transcriptionService_.get(), &LocalTranscriptionService::recognizerStopped, this,
        &CaptureController::recognizerDidStop, Qt::UniqueConnection);
    retireTranscriptionService(std::move(replaced));
    Diagnostics::record(QStringLiteral("transcription_engine_") + rawValue(settings_.transcriptionEngine()));
}

void CaptureController::recognizerDidStop(const std::exception_ptr& why)
{
    Diagnostics::record(QStringLiteral("capture_recognizer_stopped"));
    const bool capturing = session_.workdayState() == WorkdayState::capturing;
    // A pause under way ends as the user asked, and then says why and what
    // became of the audio. A finish loads the models once more for what was
    // kept; a start or resume that transcribes kept audio fails with the
    // reason itself.
    if (!capturing && !isPausing_) {
        return;
    }
    recognizerStop_ = why;
    if (capturing) {
        runCoordinatorTaskDetached(pause());
    }
}

void CaptureController::retireTranscriptionService(std::shared_ptr<LocalTranscriptionService> service)
{
    if (!service || service == transcriptionService_) {
        return;
    }
    const LocalTranscriptionService* retired = service.get();
    retiredTranscriptionServices_.push_back(std::move(service));
    runCoordinatorTaskDetached(releaseWhenIdle(retired));
}

QCoro::Task<> CaptureController::releaseWhenIdle(const LocalTranscriptionService* service)
{
    const QPointer self(this);
    // A stopped run has left at most the job it was in and its ending job
    // on the serial executor; the ending is queued once that job returns,
    // so the second pass queues behind both.
    for (int pass = 0; pass < 2; ++pass) {
        QThreadPool* pool = services_.engine ? services_.engine->pool() : nullptr;
        if (pool == nullptr) {
            break;
        }
        const auto nothing = [] {};
        QFuture<void> drained = QtConcurrent::run(pool, nothing);
        co_await drained;
        if (!self) {
            co_return;
        }
    }
    std::erase_if(retiredTranscriptionServices_,
        [service](const std::shared_ptr<LocalTranscriptionService>& retired) { return retired.get() == service; });
}

void CaptureController::startAudioCapture(const Platform::audio::AudioFormat& analysisFormat)
{
    if (!services_.consent.hasCurrentAttestation() || !session_.workplacePermissionConfirmed()) {
        throw Platform::CancellationError();
    }
    // Capture is always stopped before the service is replaced, so the
    // service outlives every buffer of this capture.
    const std::weak_ptr<LocalTranscriptionService> service = transcriptionService_;
    services_.audioCapture.start(
        analysisFormat,
        [service](const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime time) {
            if (const auto current = service.lock()) {
                current->consume(buffer, time);
            }
        },
        deviceChangeHandler());
    setSelectedMicrophone(deviceName(services_.audioCapture.currentDefaultInputDevice()));
}

// ---- Transcript intake

LocalTranscriptionService::UpdateHandler CaptureController::transcriptUpdateHandler(bool countsTurns)
{
    return [self = QPointer(this), countsTurns](const TranscriptUpdate& update) {
        if (self) {
            self->session_.takeTranscriptUpdate(update, countsTurns);
        }
    };
}

} // namespace Corvale
