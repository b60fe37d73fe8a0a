#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/storage/ConsentStore.h"

#include <QPointer>

namespace Corvale {

namespace {

bool isSelecting(std::optional<PersistedSessionStage> stage)
{
    return stage == PersistedSessionStage::selectingTurns;
}

} // namespace

// ---- The checkpoint writer

QCoro::Task<> AppCoordinator::saveTranscriptCheckpoint(std::optional<Platform::json::Date> startedAt,
    std::optional<std::vector<SpeechTurn>> turns, std::optional<PersistedSessionStage> stage)
{
    if (!activeSessionID_) {
        record(QStringLiteral("local_checkpoint_missing_session"));
        co_return;
    }
    const std::optional<Platform::json::Date> start = startedAt ? startedAt : startedAt_;
    if (!start) {
        record(QStringLiteral("local_checkpoint_missing_start_time"));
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
            setCaptureErrorMessage(QStringLiteral("无法加密保存本地转写：") + localizedDescription(failure));
            if (turnCount > 0) {
                setUnsavedTranscript(UnsavedTranscript { sessionID, static_cast<int>(turnCount) });
            }
        }
        record(QStringLiteral("local_session_save_failed"));
        co_return;
    }
    if (sameSession) {
        const Platform::json::Date savedAt = now();
        setLastTranscriptCheckpointAt(savedAt);
        setLastTranscriptSavedAt(savedAt);
        setUnsavedTranscript(std::nullopt);
    }
    record(QStringLiteral("local_transcript_checkpoint_turns_%1").arg(turnCount));
}

int AppCoordinator::unsavedTranscriptTurnCount() const noexcept
{
    return unsavedTranscript_ && unsavedTranscript_->sessionID == activeSessionID_ ? unsavedTranscript_->turnCount : 0;
}

void AppCoordinator::setUnsavedTranscript(std::optional<UnsavedTranscript> unsaved)
{
    const int before = unsavedTranscriptTurnCount();
    unsavedTranscript_ = unsaved;
    notifyUnsavedTranscriptChange(before);
}

void AppCoordinator::setActiveSessionID(std::optional<Platform::Uuid> value)
{
    const int unsavedBefore = unsavedTranscriptTurnCount();
    assignObserved(activeSessionID_, std::move(value), &AppCoordinator::activeSessionIDChanged);
    notifyUnsavedTranscriptChange(unsavedBefore);
}

void AppCoordinator::notifyUnsavedTranscriptChange(int before)
{
    if (unsavedTranscriptTurnCount() != before) {
        Q_EMIT unsavedTranscriptTurnCountChanged();
    }
}

QCoro::Task<> AppCoordinator::persistForLifecycleChange()
{
    switch (workdayState_) {
    case WorkdayState::capturing:
    case WorkdayState::paused:
        co_await saveTranscriptCheckpoint(std::nullopt, std::nullopt, PersistedSessionStage::capturing);
        record(QStringLiteral("lifecycle_checkpoint_saved"));
        break;
    case WorkdayState::selectingTurns:
        co_await saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
        record(QStringLiteral("lifecycle_selection_checkpoint_saved"));
        break;
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::finishing:
    case WorkdayState::completed:
        break;
    }
}

// ---- Privacy setup and launch recovery

QCoro::Task<> AppCoordinator::completePrivacySetup()
{
    // Only the setup page calls this; in any other state the workday (and
    // perhaps the microphone) is already running and must not be reset.
    if (!workplacePermissionConfirmed_ || workdayState_ != WorkdayState::setupRequired) {
        co_return;
    }
    services_.stores.consent.acceptCurrentVersion();
    setWorkdayState(WorkdayState::ready);
    const QPointer self(this);
    co_await lookUpRecoverableSession();
    if (self) {
        record(QStringLiteral("privacy_setup_completed"));
    }
}

QCoro::Task<> AppCoordinator::lookUpRecoverableSession()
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

void AppCoordinator::recoverPendingSession()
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
    record(QStringLiteral("pending_session_recovered_%1").arg(session.turns().size()));
}

QCoro::Task<> AppCoordinator::discardPendingSession()
{
    if (!recoverableSession_) {
        co_return;
    }
    if (!isLocalDataAccessible()) {
        setSettingsMessage(QStringLiteral("请先登录这份本机资料所属的账号，再丢弃内容。"));
        co_return;
    }
    const Platform::Uuid sessionID = recoverableSession_->id();
    const QPointer self(this);
    bool deleted = true;
    try {
        co_await services_.sessionStore.deleteSession(sessionID);
    } catch (...) {
        deleted = false;
    }
    if (!self) {
        co_return;
    }
    if (deleted) {
        setSettingsMessage(QStringLiteral("未提交的本地转写已丢弃。"));
        record(QStringLiteral("pending_session_discarded"));
    } else {
        setSettingsMessage(QStringLiteral("丢弃未提交转写失败。"));
        record(QStringLiteral("pending_session_discard_failed"));
    }
    // Another lookup may have offered another session meanwhile.
    if (recoverableSession_ && recoverableSession_->id() == sessionID) {
        setPendingRecoverySummary(std::nullopt);
        setRecoverableSession(std::nullopt);
    }
}

// ---- Ways out of a finished review

QCoro::Task<> AppCoordinator::continueWorkdayFromReview()
{
    if (workdayState_ != WorkdayState::completed || !startedAt_ || isStartingFreshSession_
        || isDeletingLocalData()) {
        co_return;
    }
    stopPracticeSpeech();
    setCurrentReviewArchiveID(std::nullopt);
    // Going on makes the session unsubmitted again.
    reviewedSessionID_.reset();
    // Corrections made during the selection carry over.
    speechTurnBuilder_.restoreSession(*startedAt_, turnsForReview_);
    restoreTranscriptDisplay(turnsForReview_);
    setWorkdayState(WorkdayState::paused);
    // Overwrites the completed checkpoint: the session is recoverable again.
    co_await saveTranscriptCheckpoint(std::nullopt, std::nullopt, PersistedSessionStage::capturing);
    record(QStringLiteral("workday_continued_from_review"));
}

QCoro::Task<> AppCoordinator::startFreshSession()
{
    if (workdayState_ != WorkdayState::paused && workdayState_ != WorkdayState::selectingTurns
        && workdayState_ != WorkdayState::completed) {
        co_return;
    }
    if (!isLocalDataAccessible()) {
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
            record(QStringLiteral("new_session_discard_failed"));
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

void AppCoordinator::resetWorkdaySession()
{
    audioCapture_.stop();
    transcriptionService_->stop();
    stopPracticeSpeech();
    speechTurnBuilder_.reset();
    setUnsavedTranscript(std::nullopt);
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
    setCurrentReviewArchiveID(std::nullopt);
    setDailyReview({});
    reviewLibrary_.setRankedReviewCandidates({});
    reviewLibrary_.setDismissedReviewIssueIDs({});
    setLatestTranscript(QString());
    setIsLatestTranscriptFinal(true);
    setSpeechTurnCount(0);
    setLastTranscriptSavedAt(std::nullopt);
    setLastTranscriptCheckpointAt(std::nullopt);
    setPendingMicrophoneChangeName(std::nullopt);
    setCaptureErrorMessage(std::nullopt);
    setReviewNotice(std::nullopt);
    setWorkdayState(WorkdayState::ready);
    record(QStringLiteral("new_session_ready"));
}

void AppCoordinator::restoreTranscriptDisplay(const std::vector<SpeechTurn>& turns)
{
    setLatestTranscript(turns.empty() ? QString() : turns.back().text);
    setSpeechTurnCount(static_cast<int>(turns.size()));
}

} // namespace Corvale
