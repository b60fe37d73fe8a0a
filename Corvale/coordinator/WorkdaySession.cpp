#include "Corvale/coordinator/WorkdaySession.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/ConsentStore.h"

#include <QPointer>

// The session and its live transcript: the state and what capture changes
// of it, the ways on from a finished review and the stop for a deletion.
// Checkpoints, local saving and recovery are in
// WorkdaySessionCheckpoints.cpp, the rule for putting another session in
// this one's place in WorkdaySessionReplacement.cpp, the turn selection in
// WorkdaySessionSelection.cpp.

namespace Corvale {

WorkdaySession::WorkdaySession(Services services, QObject* parent)
    : QObject(parent)
    , workdayState_(services.consent.hasCurrentAttestation() ? WorkdayState::ready : WorkdayState::setupRequired)
    , startedAt_()
    , activeSessionID_()
    , isPreparingCapture_(false)
    , isFinalizingCapture_(false)
    , captureErrorMessage_()
    , workplacePermissionConfirmed_(services.consent.hasCurrentAttestation())
    , localSavingUnavailableReason_()
    , latestTranscript_()
    , isLatestTranscriptFinal_(true)
    , speechTurnCount_(0)
    , lastTranscriptCheckpointAt_()
    , lastTranscriptSavedAt_()
    , recoverableSession_()
    , pendingRecoverySummary_()
    , turnsForReview_()
    , reviewTurnListRevision_(0)
    , pendingReviewToggleIDs_()
    , excludedTurnIDs_()
    , reviewToggleMouseUpMonitor_()
    , reviewSelectionNotice_()
    , services_(std::move(services))
{
    for (const auto changed : { &WorkdaySession::workdayStateChanged, &WorkdaySession::isFinalizingCaptureChanged }) {
        connect(this, changed, this, &WorkdaySession::menuBarSymbolChanged);
        connect(this, changed, this, &WorkdaySession::statusTextChanged);
    }
    followLocalSaving();
}

// ---- Derived state

QString WorkdaySession::menuBarSymbol() const
{
    switch (workdayState_) {
    case WorkdayState::capturing:
        return QStringLiteral("waveform.circle.fill");
    case WorkdayState::paused:
        return QStringLiteral("pause.circle.fill");
    case WorkdayState::finishing:
        return isFinalizingCapture_ ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform.circle");
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::selectingTurns:
    case WorkdayState::completed:
        break;
    }
    return QStringLiteral("waveform.circle");
}

QString WorkdaySession::statusText() const
{
    switch (workdayState_) {
    case WorkdayState::setupRequired:
        return QStringLiteral("需要完成隐私设置");
    case WorkdayState::ready:
        return QStringLiteral("可以开始实时转写");
    case WorkdayState::capturing:
        return QStringLiteral("正在处理所选麦克风");
    case WorkdayState::paused:
        return QStringLiteral("实时转写已暂停");
    case WorkdayState::selectingTurns:
        return QStringLiteral("选择要用于复盘的转写");
    case WorkdayState::finishing:
        return isFinalizingCapture_ ? QStringLiteral("正在完成最后一段转写") : QStringLiteral("正在整理本次英语表达");
    case WorkdayState::completed:
        break;
    }
    return QStringLiteral("本次复盘已准备好");
}

void WorkdaySession::setWorkdayState(WorkdayState state)
{
    assignObserved(*this, workdayState_, state, &WorkdaySession::workdayStateChanged);
    // A start only opens a session from ready.
    if (heldReplacement_ == SessionReplacement::newSession && state != WorkdayState::ready) {
        setHeldReplacement(std::nullopt);
    }
    callHook(menuBarStateDidChange_);
}

// ---- Capture's side of the session

void WorkdaySession::prepareCaptureStart()
{
    setCaptureErrorMessage(std::nullopt);
    setIsPreparingCapture(true);
}

void WorkdaySession::prepareCaptureResume()
{
    setIsPreparingCapture(true);
}

void WorkdaySession::endPreparingCapture(std::optional<QString> failure)
{
    if (failure) {
        setCaptureErrorMessage(std::move(failure));
    }
    setIsPreparingCapture(false);
}

void WorkdaySession::withdrawCaptureError(const QString& failure)
{
    if (captureErrorMessage_ == failure) {
        setCaptureErrorMessage(std::nullopt);
    }
}

void WorkdaySession::enterCapturing()
{
    setCaptureErrorMessage(std::nullopt);
    setWorkdayState(WorkdayState::capturing);
    setIsPreparingCapture(false);
}

void WorkdaySession::beginFinalizingCapture()
{
    setIsFinalizingCapture(true);
    setWorkdayState(WorkdayState::finishing);
}

void WorkdaySession::endFinalizingCapture()
{
    setIsFinalizingCapture(false);
}

QCoro::Task<> WorkdaySession::pauseWithCheckpoint()
{
    // Taken while the state is still the capture's.
    QCoro::Task<> checkpoint = saveTranscriptCheckpoint();
    setWorkdayState(WorkdayState::paused);
    setIsFinalizingCapture(false);
    co_await std::move(checkpoint);
}

void WorkdaySession::openSession(Platform::json::Date startedAt)
{
    setStartedAt(startedAt);
    setActiveSessionID(Platform::Uuid::random());
    setLastTranscriptCheckpointAt(std::nullopt);
    speechTurnBuilder_.beginSession(startedAt);
    speechTurnBuilder_.beginSegment(startedAt);
}

void WorkdaySession::closeUnstartedSession()
{
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
}

void WorkdaySession::offerTurnsForReview(std::optional<QString> notice)
{
    setTurnsForReview(speechTurnBuilder_.allTurns());
    setReviewSelectionNotice(std::move(notice));
    // Every turn starts selected.
    setExcludedTurnIDs({});
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::selectingTurns);
    setIsFinalizingCapture(false);
}

void WorkdaySession::takeTranscriptUpdate(const TranscriptUpdate& update, bool countsTurns)
{
    if (!services_.isLocalDataAccessible() || !workplacePermissionConfirmed_) {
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
            runCoordinatorTaskDetached(saveTranscriptCheckpoint());
        }
    }
    if (countsTurns && speechTurnCount_ > 0 && speechTurnCount_ % 10 == 0) {
        Diagnostics::record(QStringLiteral("speech_turn_count_%1").arg(speechTurnCount_));
    }
}

// ---- Ways out of a finished review

QCoro::Task<> WorkdaySession::continueWorkdayFromReview()
{
    if (workdayState_ != WorkdayState::completed || !startedAt_ || isStartingFreshSession_ || isDeletingLocalData()) {
        co_return;
    }
    callHook(hooks_.stopPracticeSpeech);
    callHook(hooks_.leaveCurrentReview);
    // Going on makes the session unsubmitted again.
    reviewedSessionID_.reset();
    // Corrections made during the selection carry over.
    speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
    restoreTranscriptDisplay(turnsForReview_);
    setWorkdayState(WorkdayState::paused);
    // Overwrites the completed checkpoint: the session is recoverable again.
    co_await saveTranscriptCheckpoint(std::nullopt, std::nullopt, PersistedSessionStage::capturing);
    Diagnostics::record(QStringLiteral("workday_continued_from_review"));
}

QCoro::Task<> WorkdaySession::startFreshSession()
{
    if (workdayState_ != WorkdayState::paused && workdayState_ != WorkdayState::selectingTurns
        && workdayState_ != WorkdayState::completed) {
        co_return;
    }
    if (!services_.isLocalDataAccessible()) {
        setCaptureErrorMessage(QStringLiteral("请先登录这份本机资料所属的账号，再开始新的转写。"));
        co_return;
    }
    if (const std::optional<Platform::Uuid> sessionID = activeSessionID_) {
        const WorkdayState startedFrom = workdayState_;
        // Out of play while its file goes, so a checkpoint taken meanwhile
        // (a selection change, leaving the foreground) cannot write the
        // discarded session back after the deletion.
        setActiveSessionID(std::nullopt);
        isStartingFreshSession_ = true;
        const QPointer self(this);
        std::exception_ptr failure;
        try {
            co_await services_.sessionStore.deleteSession(*sessionID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        isStartingFreshSession_ = false;
        if (failure) {
            if (!activeSessionID_) {
                setActiveSessionID(sessionID);
            }
            setCaptureErrorMessage(QStringLiteral("无法清除当前转写：") + localizedDescription(failure));
            Diagnostics::record(QStringLiteral("new_session_discard_failed"));
            co_return;
        }
        // A revocation, a settings restore or another session taken up while
        // the file went has decided where the workday stands; resetting to
        // ready would skip the privacy setup or stop a live microphone.
        if (workdayState_ != startedFrom || !workplacePermissionConfirmed_ || activeSessionID_ || isPreparingCapture_) {
            co_return;
        }
    }
    resetWorkdaySession();
}

void WorkdaySession::resetWorkdaySession()
{
    callHook(hooks_.stopCapture);
    callHook(hooks_.stopPracticeSpeech);
    speechTurnBuilder_.reset();
    setUnsavedTranscript(std::nullopt);
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
    callHook(hooks_.sessionDidReset);
    setLatestTranscript(QString());
    setIsLatestTranscriptFinal(true);
    setSpeechTurnCount(0);
    setLastTranscriptSavedAt(std::nullopt);
    setLastTranscriptCheckpointAt(std::nullopt);
    setCaptureErrorMessage(std::nullopt);
    setWorkdayState(WorkdayState::ready);
    Diagnostics::record(QStringLiteral("new_session_ready"));
}

void WorkdaySession::restoreTranscriptDisplay(const std::vector<SpeechTurn>& turns)
{
    setLatestTranscript(turns.empty() ? QString() : turns.back().text);
    setSpeechTurnCount(static_cast<int>(turns.size()));
}

// ---- Local data deletion

void WorkdaySession::stopForDeletion()
{
    callHook(hooks_.stopCapture);
    callHook(hooks_.stopPracticeSpeech);
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
    // The file it names is being deleted with the session.
    setLastTranscriptSavedAt(std::nullopt);
    setLastTranscriptCheckpointAt(std::nullopt);
    speechTurnBuilder_.beginSession(now());
    // Deleting data is no attestation: a workday still waiting for the
    // privacy setup keeps waiting for it.
    setWorkdayState(workplacePermissionConfirmed_ ? WorkdayState::ready : WorkdayState::setupRequired);
}

void WorkdaySession::clearTranscriptDisplay()
{
    setLatestTranscript(QString());
    setSpeechTurnCount(0);
}

void WorkdaySession::callHook(const std::function<void()>& hook)
{
    if (hook) {
        hook();
    }
}

} // namespace Corvale
