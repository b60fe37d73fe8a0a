#include "Corvale/coordinator/WorkdaySession.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/RunOffThread.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QStringList>

#include <algorithm>

// The session's checkpoints into its sealed file, whether local saving
// works, the privacy setup and the recovery of a session left unsubmitted.

namespace Corvale {

namespace {

bool isSelecting(std::optional<PersistedSessionStage> stage)
{
    return stage == PersistedSessionStage::selectingTurns;
}

using Platform::keychain::KeyringPrompter;

// What a look for the key found: why it could not be had, if it could not,
// and whether the desktop's keyring could ask the user about that.
struct KeyCheck {
    std::exception_ptr failure;
    KeyringPrompter prompter = KeyringPrompter::unreachable;
};

// Blocks: on the keychain, and on the session bus when the keychain failed.
KeyCheck checkKey(const std::function<void()>& fetch, const std::function<KeyringPrompter()>& findPrompter)
{
    KeyCheck check;
    try {
        fetch();
    } catch (...) {
        check.failure = std::current_exception();
    }
    if (check.failure && isKeychainFailure(check.failure) && findPrompter) {
        check.prompter = findPrompter();
    }
    return check;
}

QCoro::Task<KeyCheck> runKeyCheck(
    Platform::qt::Executor* io, std::function<void()> fetch, std::function<KeyringPrompter()> findPrompter)
{
    auto work
        = [fetch = std::move(fetch), findPrompter = std::move(findPrompter)] { return checkKey(fetch, findPrompter); };
    if (io == nullptr) {
        co_return work();
    }
    co_return co_await Platform::qt::runOffThread(*io, std::move(work));
}

// Whether the workday holds the session `id` open: ready and the privacy
// setup hold none, whichever id a revocation left behind.
bool holdsOpen(WorkdayState state, const std::optional<Platform::Uuid>& activeSessionID, const Platform::Uuid& id)
{
    return activeSessionID == id && state != WorkdayState::ready && state != WorkdayState::setupRequired;
}

} // namespace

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
    const PersistedSessionStage resolvedStage = stage.value_or(defaultCheckpointStage());
    const bool selecting = isSelecting(resolvedStage);
    std::vector<SpeechTurn> written
        = turns ? std::move(*turns) : (selecting ? turnsForReview_ : speechTurnBuilder_.allTurns());
    const std::size_t turnCount = written.size();
    const Platform::Uuid sessionID = *activeSessionID_;
    SavedTranscript checkpoint { sessionID, written };
    PersistedWorkdaySession session(sessionID, *start, now(), std::move(written), resolvedStage,
        selecting ? excludedTurnIDs_ : std::set<Platform::Uuid> {});
    // The session a revocation left open may be on offer as its file held it
    // then: once the file holds more, so does the offer.
    std::optional<PersistedWorkdaySession> offered;
    if (offeredSessionID() == sessionID) {
        offered = session;
    }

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
            const int unsaved = turnsNoSavedCheckpointHolds(checkpoint);
            setUnsavedTranscript(unsaved > 0 ? std::optional(UnsavedTranscript { sessionID, unsaved }) : std::nullopt);
        }
        Diagnostics::record(QStringLiteral("local_session_save_failed"));
        co_return;
    }
    if (sameSession) {
        const Platform::json::Date savedAt = now();
        setLastTranscriptCheckpointAt(savedAt);
        setLastTranscriptSavedAt(savedAt);
        savedTranscript_ = std::move(checkpoint);
        setUnsavedTranscript(std::nullopt);
    }
    if (self && offered && offeredSessionID() == sessionID) {
        offerRecovery(std::move(*offered));
    }
    Diagnostics::record(QStringLiteral("local_transcript_checkpoint_turns_%1").arg(turnCount));
}

PersistedSessionStage WorkdaySession::defaultCheckpointStage() const noexcept
{
    if (workdayState_ == WorkdayState::selectingTurns) {
        return PersistedSessionStage::selectingTurns;
    }
    // Written again before another session takes its place, a session left
    // while its turns were being selected keeps its selection.
    if (leftSessionStage_ && (workdayState_ == WorkdayState::ready || workdayState_ == WorkdayState::setupRequired)) {
        return *leftSessionStage_;
    }
    return PersistedSessionStage::capturing;
}

QCoro::Task<> WorkdaySession::checkpointSelectingTurns()
{
    return saveTranscriptCheckpoint(std::nullopt, turnsForReview_, PersistedSessionStage::selectingTurns);
}

int WorkdaySession::turnsNoSavedCheckpointHolds(const SavedTranscript& checkpoint) const
{
    const bool sameSession = savedTranscript_ && savedTranscript_->sessionID == checkpoint.sessionID;
    return static_cast<int>(
        std::count_if(checkpoint.turns.begin(), checkpoint.turns.end(), [&](const SpeechTurn& turn) {
            return !sameSession
                || std::find(savedTranscript_->turns.begin(), savedTranscript_->turns.end(), turn)
                == savedTranscript_->turns.end();
        }));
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
    // Whichever session is now the workday's, it is not one a consent left.
    leftSessionStage_.reset();
    assignObserved(*this, activeSessionID_, std::move(value), &WorkdaySession::activeSessionIDChanged);
    notifyUnsavedTranscriptChange(unsavedBefore);
}

void WorkdaySession::notifyUnsavedTranscriptChange(int before)
{
    const int unsaved = unsavedTranscriptTurnCount();
    if (unsaved == before) {
        return;
    }
    // Nothing left to lose: no question about losing it.
    if (unsaved == 0) {
        setHeldReplacement(std::nullopt);
    }
    Q_EMIT unsavedTranscriptTurnCountChanged();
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
        // The session a withdrawn consent left, whose checkpoint failed as it
        // went: quitting would lose what it still holds alone.
        if (hasUnsavedTranscript()) {
            co_await checkpointUnlessReviewed();
            Diagnostics::record(QStringLiteral("lifecycle_checkpoint_saved"));
        }
        break;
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
    if (isReviewed()) {
        co_return;
    }
    co_await saveTranscriptCheckpoint();
}

bool WorkdaySession::isReviewed() const noexcept
{
    return workdayState_ == WorkdayState::completed || (activeSessionID_ && reviewedSessionID_ == activeSessionID_);
}

// ---- Local saving

QCoro::Task<> WorkdaySession::checkLocalSaving(KeyringPrompt prompt)
{
    const QPointer self(this);
    const quint64 check = ++localSavingChecks_;
    KeyCheck found;
    try {
        // The keyring's prompt may stand for as long as the user leaves it.
        found = co_await runKeyCheck(services_.io,
            prompt == KeyringPrompt::whenNeeded ? services_.prepareLocalEncryptionKey
                                                : services_.findLocalEncryptionKey,
            services_.findKeyringPrompter);
    } catch (...) {
        found.failure = std::current_exception();
    }
    // A newer check answers instead; a shut-down executor answers nothing.
    if (!self || check != localSavingChecks_ || (found.failure && Platform::CancellationError::isIn(found.failure))) {
        co_return;
    }
    if (!found.failure) {
        setLocalSavingUnavailableReason(std::nullopt);
        // Before a start that checked goes on to open its session.
        co_await lookAgainForRecoverableSession();
        co_return;
    }
    keyringPrompter_ = found.prompter;
    showLocalSavingUnavailable(found.failure);
}

void WorkdaySession::showLocalSavingUnavailable(const std::exception_ptr& failure)
{
    qCWarning(coordinatorLog).noquote() << "Local saving is unavailable:"
                                        << QString::fromStdString(Platform::describeException(failure));
    const bool wasAvailable = !localSavingUnavailableReason_;
    setLocalSavingUnavailableReason(Corvale::localizedDescription(failure, keyringPrompter_));
    if (wasAvailable) {
        Diagnostics::record(QStringLiteral("local_encryption_key_unavailable"));
    }
}

void WorkdaySession::sealedFilesWereSetAside()
{
    withdrawRecoveryOffer();
    Diagnostics::record(QStringLiteral("local_encryption_key_replaced"));
    runCoordinatorTaskDetached(announceLostKeyFolders());
}

QCoro::Task<> WorkdaySession::announceLostKeyFolders()
{
    const QPointer self(this);
    const quint64 dismissals = lostKeyNoticeDismissals_;
    std::vector<std::filesystem::path> folders;
    try {
        folders = co_await services_.sessionStore.unacknowledgedLostKeyFolders();
    } catch (...) {
        // The next start looks again; nothing is lost meanwhile.
        qCWarning(coordinatorLog).noquote()
            << "Cannot list the folders of a lost key:" << QString::fromStdString(Platform::describeCurrentException());
        co_return;
    }
    if (!self || dismissals != lostKeyNoticeDismissals_) {
        co_return;
    }
    lostKeyFolders_ = std::move(folders);
    if (lostKeyFolders_.empty()) {
        setLostKeyNotice(std::nullopt);
        co_return;
    }
    QStringList quoted;
    for (const std::filesystem::path& folder : lostKeyFolders_) {
        quoted << QStringLiteral("“%1”").arg(QString::fromStdString(folder.string()));
    }
    setLostKeyNotice(QStringLiteral("系统密钥环里已没有本机加密密钥（例如密钥环被重置过），之前加密保存的转写和复盘"
                                    "再也无法打开。这些文件没有删除，已原样移到%1。Corvale已创建新的密钥，"
                                    "之后的内容会照常加密保存。")
                         .arg(quoted.join(QStringLiteral("、"))));
}

void WorkdaySession::dismissLostKeyNotice()
{
    ++lostKeyNoticeDismissals_;
    setLostKeyNotice(std::nullopt);
    runCoordinatorTaskDetached(services_.sessionStore.acknowledgeLostKeyFolders(std::exchange(lostKeyFolders_, {})));
}

void WorkdaySession::followLocalSaving()
{
    connect(this, &WorkdaySession::lastTranscriptSavedAtChanged, this, [this] {
        if (lastTranscriptSavedAt_) {
            localSavingWorks();
        }
    });
}

void WorkdaySession::localSavingWorks()
{
    // Whatever a check still running finds, the key was had.
    ++localSavingChecks_;
    setLocalSavingUnavailableReason(std::nullopt);
}

void WorkdaySession::localEncryptionKeyRegained()
{
    localSavingWorks();
    runCoordinatorTaskDetached(lookAgainForRecoverableSession());
}

QCoro::Task<> WorkdaySession::recoveryLookEnded()
{
    if (recoveryLookAgain_.isRunning()) {
        QFuture<void> running = recoveryLookAgain_;
        co_await running;
    }
}

QCoro::Task<> WorkdaySession::lookAgainForRecoverableSession()
{
    // A session opened since is the workday's, and the newest on disk once
    // it has a checkpoint: the earlier one is not offered over it.
    if (!recoveryLookupFailed_ || activeSessionID_ || workdayState_ == WorkdayState::setupRequired) {
        co_return;
    }
    // Taken, so that a second caller meanwhile looks no more.
    recoveryLookupFailed_ = false;
    // Finished when the look ends, whether or not the session is still there.
    QPromise<void> looking;
    looking.start();
    recoveryLookAgain_ = looking.future();
    co_await lookUpRecoverableSession();
    looking.finish();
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
    callHook(hooks_.privacySetupDidComplete);
    co_await lookUpRecoverableSession();
    if (self) {
        Diagnostics::record(QStringLiteral("privacy_setup_completed"));
    }
}

QCoro::Task<> WorkdaySession::revokeWorkplaceConsent()
{
    callHook(hooks_.revokeCloudConsent);
    QCoro::Task<> checkpoint = checkpointUnlessReviewed();
    leftSessionStage_ = defaultCheckpointStage();
    callHook(hooks_.stopCapture);
    services_.consent.revokeWorkplace();
    setWorkplacePermissionConfirmed(false);
    setWorkdayState(WorkdayState::setupRequired);
    co_await std::move(checkpoint);
}

QCoro::Task<> WorkdaySession::lookUpRecoverableSession()
{
    const QPointer self(this);
    std::optional<PersistedWorkdaySession> found;
    bool failed = false;
    try {
        found = co_await services_.sessionStore.mostRecentRecoverable();
    } catch (...) {
        // An unreadable store offers nothing until the key is had again.
        failed = true;
    }
    if (self) {
        recoveryLookupFailed_ = failed;
    }
    // The workday's open session checkpoints under its own id, and start-up
    // may look long after capture began (it waits for the keyring's prompt
    // first): that one is live, not left behind. The session a revocation
    // kept is another matter: the workday no longer holds it, and it is
    // offered again.
    if (!self || !found || holdsOpen(workdayState_, activeSessionID_, found->id())) {
        co_return;
    }
    offerRecovery(std::move(*found));
}

void WorkdaySession::offerRecovery(PersistedWorkdaySession session)
{
    if (offeredSessionID() != session.id()) {
        dropHeldRecovery();
    }
    const auto turnCount = session.turns().size();
    setRecoverableSession(std::move(session));
    setPendingRecoverySummary(
        QStringLiteral("发现一份未提交的本地加密转写（%1 段）。恢复不会重新开启麦克风。").arg(turnCount));
}

QCoro::Task<> WorkdaySession::recoverPendingSession(int agreedLoss)
{
    if (!mayRecoverNow()) {
        co_return;
    }
    const QPointer self(this);
    const std::optional<Platform::Uuid> offered = offeredSessionID();
    const Clearance clearance = co_await clearToReplaceSession(SessionReplacement::recovery, agreedLoss,
        [this, offered] { return offeredSessionID() == offered && mayRecoverNow(); });
    if (self && clearance == Clearance::granted) {
        restoreOfferedSession();
    }
}

bool WorkdaySession::mayRecoverNow() const noexcept
{
    // A fresh start deleting the current session would reset whatever is
    // recovered into it once the deletion is done; a data deletion under way
    // may be taking the offered session's file, which the next checkpoint
    // would write back. Restoring over a running capture would leave the
    // microphone feeding a workday shown as paused; the alert stays for
    // later.
    return recoverableSession_ && !isStartingFreshSession_ && !isDeletingLocalData() && !isCaptureUnderWay();
}

void WorkdaySession::restoreOfferedSession()
{
    const PersistedWorkdaySession session = *recoverableSession_;
    const bool selecting = session.stage() == PersistedSessionStage::selectingTurns;
    setActiveSessionID(session.id());
    setStartedAt(session.startedAt());
    speechTurnBuilder_.restoreSession(session.startedAt(), session.turns());
    // What memory holds now is what the file holds.
    savedTranscript_ = SavedTranscript { session.id(), session.turns() };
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
    dropHeldRecovery();
    setPendingRecoverySummary(std::nullopt);
    setRecoverableSession(std::nullopt);
}

void WorkdaySession::postponeRecoveryOffer()
{
    dropHeldRecovery();
    setPendingRecoverySummary(std::nullopt);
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

} // namespace Corvale
