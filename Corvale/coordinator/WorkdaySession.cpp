#include "Corvale/coordinator/WorkdaySession.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/capture/TranscriptSegmentation.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/RunOffThread.h"

#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

bool isSelecting(std::optional<PersistedSessionStage> stage)
{
    return stage == PersistedSessionStage::selectingTurns;
}

void call(const std::function<void()>& hook)
{
    if (hook) {
        hook();
    }
}

QCoro::Task<> prepareKey(Platform::qt::Executor* io, std::function<void()> prepare)
{
    if (io == nullptr) {
        prepare();
        co_return;
    }
    co_await Platform::qt::runOffThread(*io, std::move(prepare));
}

bool isKeychainFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::keychain::KeychainError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

WorkdaySession::WorkdaySession(Services services, QObject* parent)
    : QObject(parent),
      workdayState_(services.consent.hasCurrentAttestation() ? WorkdayState::ready : WorkdayState::setupRequired),
      startedAt_(),
      activeSessionID_(),
      isPreparingCapture_(false),
      isFinalizingCapture_(false),
      captureErrorMessage_(),
      workplacePermissionConfirmed_(services.consent.hasCurrentAttestation()),
      localSavingUnavailableReason_(),
      latestTranscript_(),
      isLatestTranscriptFinal_(true),
      speechTurnCount_(0),
      lastTranscriptCheckpointAt_(),
      lastTranscriptSavedAt_(),
      recoverableSession_(),
      pendingRecoverySummary_(),
      turnsForReview_(),
      reviewTurnListRevision_(0),
      pendingReviewToggleIDs_(),
      excludedTurnIDs_(),
      reviewToggleMouseUpMonitor_(),
      reviewSelectionNotice_(),
      services_(std::move(services))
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
    call(menuBarStateDidChange_);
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

void WorkdaySession::offerTurnsForReview()
{
    setTurnsForReview(speechTurnBuilder_.allTurns());
    setReviewSelectionNotice(std::nullopt);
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

// ---- The checkpoint writer

QCoro::Task<> WorkdaySession::saveTranscriptCheckpoint(std::optional<Platform::json::Date> startedAt,
    std::optional<std::vector<SpeechTurn>> turns, std::optional<PersistedSessionStage> stage)
{
    if (!activeSessionID_) {
        Diagnostics::record(QStringLiteral("local_checkpoint_missing_session"));
        co_return;
    }
    const std::optional<Platform::json::Date> start = startedAt ? startedAt : startedAt_;
    if (!start) {
        Diagnostics::record(QStringLiteral("local_checkpoint_missing_start_time"));
        co_return;
    }
    const PersistedSessionStage resolvedStage = stage.value_or(workdayState_ == WorkdayState::selectingTurns
            ? PersistedSessionStage::selectingTurns
            : PersistedSessionStage::capturing);
    const bool selecting = isSelecting(resolvedStage);
    std::vector<SpeechTurn> written
        = turns ? std::move(*turns) : (selecting ? turnsForReview_ : speechTurnBuilder_.allTurns());
    const std::size_t turnCount = written.size();
    const Platform::Uuid sessionID = *activeSessionID_;
    PersistedWorkdaySession session(sessionID, *start, now(), std::move(written), resolvedStage,
        selecting ? excludedTurnIDs_ : std::set<Platform::Uuid> {});

    const QPointer self(this);
    std::exception_ptr failure;
    try {
        // Queued on the serial storage executor before the first suspension,
        // so checkpoints land in the order they were taken.
        co_await services_.sessionStore.save(std::move(session));
    } catch (...) {
        failure = std::current_exception();
    }
    // A session that was discarded or replaced meanwhile is not the one on
    // screen: its outcome changes nothing there.
    const bool sameSession = self && activeSessionID_ == sessionID;
    if (failure) {
        if (sameSession) {
            // The keyring's reason belongs to the local-saving line, which
            // already says that nothing is saved: shown as an error as well,
            // the page would give the same reason twice.
            if (isKeychainFailure(failure)) {
                showLocalSavingUnavailable(failure);
            } else {
                setCaptureErrorMessage(QStringLiteral("无法加密保存本地转写：") + localizedDescription(failure));
            }
            if (turnCount > 0) {
                setUnsavedTranscript(UnsavedTranscript { sessionID, static_cast<int>(turnCount) });
            }
        }
        Diagnostics::record(QStringLiteral("local_session_save_failed"));
        co_return;
    }
    if (sameSession) {
        const Platform::json::Date savedAt = now();
        setLastTranscriptCheckpointAt(savedAt);
        setLastTranscriptSavedAt(savedAt);
        setUnsavedTranscript(std::nullopt);
    }
    Diagnostics::record(QStringLiteral("local_transcript_checkpoint_turns_%1").arg(turnCount));
}

QCoro::Task<> WorkdaySession::checkpointSelectingTurns()
{
    return saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
}

int WorkdaySession::unsavedTranscriptTurnCount() const noexcept
{
    return unsavedTranscript_ && unsavedTranscript_->sessionID == activeSessionID_ ? unsavedTranscript_->turnCount : 0;
}

void WorkdaySession::setUnsavedTranscript(std::optional<UnsavedTranscript> unsaved)
{
    const int before = unsavedTranscriptTurnCount();
    unsavedTranscript_ = unsaved;
    notifyUnsavedTranscriptChange(before);
}

void WorkdaySession::setActiveSessionID(std::optional<Platform::Uuid> value)
{
    const int unsavedBefore = unsavedTranscriptTurnCount();
    assignObserved(*this, activeSessionID_, std::move(value), &WorkdaySession::activeSessionIDChanged);
    notifyUnsavedTranscriptChange(unsavedBefore);
}

void WorkdaySession::notifyUnsavedTranscriptChange(int before)
{
    if (unsavedTranscriptTurnCount() != before) {
        Q_EMIT unsavedTranscriptTurnCountChanged();
    }
}

QCoro::Task<> WorkdaySession::persistForLifecycleChange()
{
    switch (workdayState_) {
    case WorkdayState::capturing:
    case WorkdayState::paused:
        co_await saveTranscriptCheckpoint(std::nullopt, std::nullopt, PersistedSessionStage::capturing);
        Diagnostics::record(QStringLiteral("lifecycle_checkpoint_saved"));
        break;
    case WorkdayState::selectingTurns:
        co_await checkpointSelectingTurns();
        Diagnostics::record(QStringLiteral("lifecycle_selection_checkpoint_saved"));
        break;
    case WorkdayState::finishing:
        // The last results of a pause or finish come in now and are
        // checkpointed only once they all have: a quit meanwhile would lose
        // them. A review run's finishing has nothing new to save.
        if (isFinalizingCapture_) {
            co_await saveTranscriptCheckpoint(std::nullopt, std::nullopt, PersistedSessionStage::capturing);
            Diagnostics::record(QStringLiteral("lifecycle_checkpoint_saved"));
        }
        break;
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::completed:
        break;
    }
}

// A reviewed session is archived and no longer recoverable: a checkpoint
// would offer it again as unsubmitted. That holds from the moment its review
// is in the history, before the run has marked the workday completed, and
// after a withdrawal has left it.
QCoro::Task<> WorkdaySession::checkpointUnlessReviewed()
{
    if (workdayState_ == WorkdayState::completed || (activeSessionID_ && reviewedSessionID_ == activeSessionID_)) {
        co_return;
    }
    co_await saveTranscriptCheckpoint();
}

// ---- Local saving

QCoro::Task<> WorkdaySession::checkLocalSaving(KeyringPrompt prompt)
{
    const QPointer self(this);
    const quint64 check = ++localSavingChecks_;
    std::exception_ptr failure;
    try {
        // The keyring's prompt may stand for as long as the user leaves it.
        co_await prepareKey(services_.io,
            prompt == KeyringPrompt::whenNeeded ? services_.prepareLocalEncryptionKey
                                                : services_.findLocalEncryptionKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer check answers instead; a shut-down executor answers nothing.
    if (!self || check != localSavingChecks_ || (failure && isCancellation(failure))) {
        co_return;
    }
    if (!failure) {
        setLocalSavingUnavailableReason(std::nullopt);
        co_return;
    }
    showLocalSavingUnavailable(failure);
}

void WorkdaySession::showLocalSavingUnavailable(const std::exception_ptr& failure)
{
    qCWarning(coordinatorLog).noquote() << "Local saving is unavailable:"
                                        << QString::fromStdString(Platform::describeException(failure));
    const bool wasAvailable = !localSavingUnavailableReason_;
    setLocalSavingUnavailableReason(Corvale::localizedDescription(failure));
    if (wasAvailable) {
        Diagnostics::record(QStringLiteral("local_encryption_key_unavailable"));
    }
}

void WorkdaySession::followLocalSaving()
{
    connect(this, &WorkdaySession::lastTranscriptSavedAtChanged, this, [this] {
        if (lastTranscriptSavedAt_) {
            // Whatever a check still running finds, this write found a key.
            ++localSavingChecks_;
            setLocalSavingUnavailableReason(std::nullopt);
        }
    });
}

// ---- Privacy setup, consent and launch recovery

QCoro::Task<> WorkdaySession::completePrivacySetup()
{
    // Only the setup page calls this; in any other state the workday (and
    // perhaps the microphone) is already running and must not be reset.
    if (!workplacePermissionConfirmed_ || workdayState_ != WorkdayState::setupRequired) {
        co_return;
    }
    services_.consent.acceptCurrentVersion();
    setWorkdayState(WorkdayState::ready);
    const QPointer self(this);
    co_await checkLocalSaving(KeyringPrompt::whenNeeded);
    if (!self) {
        co_return;
    }
    call(hooks_.privacySetupDidComplete);
    co_await lookUpRecoverableSession();
    if (self) {
        Diagnostics::record(QStringLiteral("privacy_setup_completed"));
    }
}

QCoro::Task<> WorkdaySession::revokeWorkplaceConsent()
{
    call(hooks_.revokeCloudConsent);
    QCoro::Task<> checkpoint = checkpointUnlessReviewed();
    call(hooks_.stopCapture);
    services_.consent.revokeWorkplace();
    setWorkplacePermissionConfirmed(false);
    setWorkdayState(WorkdayState::setupRequired);
    co_await std::move(checkpoint);
}

QCoro::Task<> WorkdaySession::lookUpRecoverableSession()
{
    const QPointer self(this);
    const std::optional<Platform::Uuid> sessionBefore = activeSessionID_;
    std::optional<PersistedWorkdaySession> found;
    try {
        found = co_await services_.sessionStore.mostRecentRecoverable();
    } catch (...) {
        // An unreadable store offers nothing.
    }
    if (!self || !found) {
        co_return;
    }
    // A session opened while the store was read checkpoints under its own
    // id: that one is live, not left behind. The session a revocation kept
    // is another matter: it was open before and is offered again.
    if (activeSessionID_ != sessionBefore && found->id() == activeSessionID_) {
        co_return;
    }
    const auto turnCount = found->turns().size();
    setRecoverableSession(std::move(found));
    setPendingRecoverySummary(
        QStringLiteral("发现一份未提交的本地加密转写（%1 段）。恢复不会重新开启麦克风。").arg(turnCount));
}

void WorkdaySession::recoverPendingSession()
{
    // A fresh start deleting the current session would reset whatever is
    // recovered into it once the deletion is done; a data deletion under way
    // may be taking the offered session's file, which the next checkpoint
    // would write back.
    if (!recoverableSession_ || isStartingFreshSession_ || isDeletingLocalData()) {
        return;
    }
    // Restoring over a running capture would leave the microphone feeding a
    // workday shown as paused; the alert stays for later.
    if (workdayState_ == WorkdayState::capturing || workdayState_ == WorkdayState::finishing || isPreparingCapture_) {
        return;
    }
    const PersistedWorkdaySession session = *recoverableSession_;
    const bool selecting = session.stage() == PersistedSessionStage::selectingTurns;
    setActiveSessionID(session.id());
    setStartedAt(session.startedAt());
    speechTurnBuilder_.restoreSession(session.startedAt(), session.turns());
    // What memory holds now is what the file holds.
    setUnsavedTranscript(std::nullopt);
    setTurnsForReview(selecting ? session.turns() : std::vector<SpeechTurn> {});
    setExcludedTurnIDs(selecting ? session.excludedTurnIDs() : std::set<Platform::Uuid> {});
    restoreTranscriptDisplay(speechTurnBuilder_.allTurns());
    setWorkdayState(selecting ? WorkdayState::selectingTurns : WorkdayState::paused);
    setPendingRecoverySummary(std::nullopt);
    setRecoverableSession(std::nullopt);
    Diagnostics::record(QStringLiteral("pending_session_recovered_%1").arg(session.turns().size()));
}

std::optional<Platform::Uuid> WorkdaySession::offeredSessionID() const
{
    return recoverableSession_ ? std::optional(recoverableSession_->id()) : std::nullopt;
}

void WorkdaySession::withdrawRecoveryOffer()
{
    setPendingRecoverySummary(std::nullopt);
    setRecoverableSession(std::nullopt);
}

std::optional<WorkdaySession::RecoveryOffer> WorkdaySession::takeRecoveryOffer(
    const std::function<bool(const PersistedWorkdaySession&)>& taken)
{
    if (!recoverableSession_ || !taken(*recoverableSession_)) {
        return std::nullopt;
    }
    RecoveryOffer offer { *recoverableSession_, pendingRecoverySummary_.value_or(QString()) };
    withdrawRecoveryOffer();
    return offer;
}

QCoro::Task<> WorkdaySession::reofferUnlessDeleted(RecoveryOffer offer)
{
    const QPointer self(this);
    bool gone = false;
    try {
        gone = !co_await services_.sessionStore.session(offer.session.id());
    } catch (...) {
        // Unreadable is not gone: the offer comes back.
    }
    if (!self || gone || recoverableSession_) {
        co_return;
    }
    setRecoverableSession(std::move(offer.session));
    setPendingRecoverySummary(std::move(offer.summary));
}

// Recovering a session whose file was just deleted would bring the deleted
// transcript back and save it again.
QCoro::Task<> WorkdaySession::withdrawDeletedRecoveryOffer(bool allSessionsDeleted)
{
    if (!recoverableSession_) {
        co_return;
    }
    const Platform::Uuid sessionID = recoverableSession_->id();
    if (!allSessionsDeleted) {
        const QPointer self(this);
        std::optional<PersistedWorkdaySession> stored;
        try {
            stored = co_await services_.sessionStore.session(sessionID);
        } catch (...) {
            // Unreadable is not gone: the offer stays.
            co_return;
        }
        if (!self || stored) {
            co_return;
        }
    }
    if (recoverableSession_ && recoverableSession_->id() == sessionID) {
        withdrawRecoveryOffer();
    }
}

// ---- Ways out of a finished review

QCoro::Task<> WorkdaySession::continueWorkdayFromReview()
{
    if (workdayState_ != WorkdayState::completed || !startedAt_ || isStartingFreshSession_
        || isDeletingLocalData()) {
        co_return;
    }
    call(hooks_.stopPracticeSpeech);
    call(hooks_.leaveCurrentReview);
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
        if (workdayState_ != startedFrom || !workplacePermissionConfirmed_ || activeSessionID_
            || isPreparingCapture_) {
            co_return;
        }
    }
    resetWorkdaySession();
}

void WorkdaySession::resetWorkdaySession()
{
    call(hooks_.stopCapture);
    call(hooks_.stopPracticeSpeech);
    speechTurnBuilder_.reset();
    setUnsavedTranscript(std::nullopt);
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
    call(hooks_.sessionDidReset);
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
    call(hooks_.stopCapture);
    call(hooks_.stopPracticeSpeech);
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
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

// ---- The selection

std::vector<SpeechTurn> WorkdaySession::selectedTurnsForReview() const
{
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

bool WorkdaySession::isTurnSelectedForReview(const Platform::Uuid& id) const
{
    return !excludedTurnIDs_.contains(id);
}

QCoro::Task<> WorkdaySession::replaceTurnsSelectedForReview(std::set<Platform::Uuid> ids)
{
    std::set<Platform::Uuid> excluded;
    for (const SpeechTurn& turn : turnsForReview_) {
        if (!ids.contains(turn.id)) {
            excluded.insert(turn.id);
        }
    }
    if (excluded == excludedTurnIDs_) {
        co_return;
    }
    setExcludedTurnIDs(std::move(excluded));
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

QCoro::Task<> WorkdaySession::stageTurnsForReviewToggle(std::set<Platform::Uuid> ids)
{
    if (workdayState_ != WorkdayState::selectingTurns) {
        co_return;
    }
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
        if (!excluded.erase(id)) {
            excluded.insert(id);
        }
    }
    setExcludedTurnIDs(std::move(excluded));
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    QString event = QStringLiteral("review_selection_toggled_%1").arg(staged.size());
    co_await checkpointSelection(std::move(event));
}

void WorkdaySession::dropStagedReviewToggles()
{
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
    const auto turn = std::ranges::find(turnsForReview_, id, &SpeechTurn::id);
    if (turn == turnsForReview_.end()) {
        co_return;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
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
        speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
    }
    setSpeechTurnCount(static_cast<int>(turnsForReview_.size()));
    setExcludedTurnIDs({});
    setReviewSelectionNotice(std::nullopt);
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::paused);
    const QPointer self(this);
    co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::capturing);
    if (self) {
        Diagnostics::record(QStringLiteral("review_selection_returned_paused"));
    }
}

// ---- The review of the selection

WorkdaySession::Selection WorkdaySession::takeSelectionForReview()
{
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
        restoreBuilderTurns(turnsForReview_);
    }
    if (excluded) {
        setExcludedTurnIDs(std::move(*excluded));
    }
    setReviewTurnListRevision(reviewTurnListRevision_ + 1);
    setWorkdayState(WorkdayState::selectingTurns);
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
    const QPointer self(this);
    co_await checkpointSelectingTurns();
    if (self) {
        Diagnostics::record(event);
    }
}

} // namespace Corvale
