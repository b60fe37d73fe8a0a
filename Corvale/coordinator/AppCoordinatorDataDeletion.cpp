/*
 * Deletes local data on the user's request or for a closed or switched account, keeping the live
 * workday, the review history and the recovery offer in line with what the store removed. A
 * deletion is first checked by refuseDeletion, stops the workday through stopWorkdayForDeletion,
 * then awaits the session store. A recovery offer covering the deleted files is withdrawn before
 * that await and put back after a failure unless its file is gone. A QPointer checked after each
 * await ends the work if the coordinator was destroyed meanwhile. Closed-account identities go
 * into a persistent clean-up list before any work and leave it only once handled, so
 * retryClosedAccountCleanup can resume them.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/ClosedAccountCleanupList.h"
#include "Corvale/coordinator/InProgressCount.h"
#include "Corvale/storage/FileError.h"
#include "Platform/LocalCalendar.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/text/DateTimeFormatting.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

// Only owner identities with this prefix get the closed-account clean-up; whatever follows the
// prefix is used as the account id.
const QString closedAccountPrefix = QStringLiteral("production_");

// Keeps history order; an empty history gives an empty list.
std::vector<Platform::Uuid> archiveIDs(const std::vector<ReviewArchive>& archives)
{
    std::vector<Platform::Uuid> ids;
    for (const ReviewArchive& archive : archives) {
        ids.push_back(archive.id());
    }
    return ids;
}

// Builds the text used for both the settings preview and the copy: a header with the start time,
// formatted for the current locale and time zone, and the turn count, then one line per turn. A
// session of two turns gives three lines.
QString transcriptPreview(const PersistedWorkdaySession& session)
{
    // Qt has no medium date style; ICU's is the one the user knows from
    // the rest of the desktop.
    const std::u16string startedAt = Platform::text::mediumDateShortTime(
        session.startedAt(), QLocale().name().toStdString(), Platform::LocalCalendar::current().timeZoneID());
    QStringList lines { QStringLiteral("本地加密转写 · %1 · %2 段")
                            .arg(QString::fromStdU16String(startedAt))
                            .arg(session.turns().size()) };
    for (const SpeechTurn& turn : session.turns()) {
        lines.append(turn.text);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// ---- Ending the workday for a deletion

void AppCoordinator::stopWorkdayForDeletion()
{
    // Capture stops before the session is cleared. With no active session id, a checkpoint taken
    // later returns early without writing, so the deleted session cannot be saved back.
    audioCapture_.stop();
    transcriptionService_->stop();
    stopPracticeSpeech();
    setActiveSessionID(std::nullopt);
    setStartedAt(std::nullopt);
    setTurnsForReview({});
    setExcludedTurnIDs({});
    // A fresh builder session stamped now, so later turns never join the deleted ones.
    speechTurnBuilder_.beginSession(now());
    // Deleting data is no attestation: a workday still waiting for the
    // privacy setup keeps waiting for it.
    setWorkdayState(workplacePermissionConfirmed_ ? WorkdayState::ready : WorkdayState::setupRequired);
}

// True means stop; the message for the first failing check is shown. The checks run in this order:
// account access, staging mode, a busy or unresolved backend review, then a running review.
bool AppCoordinator::refuseDeletion()
{
    if (!isLocalDataAccessible()) {
        setSettingsMessage(QStringLiteral("请先登录这份本机资料所属的账号，再删除数据。"));
        return true;
    }
    if (backendReview_->isStaging()) {
        setSettingsMessage(QStringLiteral("请先关闭测试模式，再管理正式资料库的数据。"));
        return true;
    }
    if (backendReview_->busy() || backendReview_->needsResolution()) {
        setSettingsMessage(QStringLiteral("请先查看或停止待完成的云端复盘，再删除本机数据。"));
        return true;
    }
    // A run seals its review after the deletion would have taken the
    // history's ids: the deleted workday's review would come back. A run
    // let go of by a cancel or a settings restore may still be sealing.
    if (reviewRun_.hasTask() || reviewRunsInProgress_ > 0) {
        setSettingsMessage(QStringLiteral("正在复盘，请等复盘结束后再删除。"));
        record(QStringLiteral("delete_refused_review_running"));
        return true;
    }
    return false;
}

// Only in-memory state and what the screen shows; no file is touched here.
void AppCoordinator::resetReviewHistory()
{
    reviewLibrary_.resetReviewHistory();
    setLatestTranscript(QString());
    setSpeechTurnCount(0);
    setSavedTranscriptPreview(std::nullopt);
}

// Both cleared together, so the alert never describes a session that is no longer held.
void AppCoordinator::withdrawRecoveryOffer()
{
    setPendingRecoverySummary(std::nullopt);
    setRecoverableSession(std::nullopt);
}

// Recovering a session whose file was just deleted would bring the deleted
// transcript back and save it again.
QCoro::Task<> AppCoordinator::withdrawDeletedRecoveryOffer(bool allSessionsDeleted)
{
    if (!recoverableSession_) {
        co_return;
    }
    // Taken before any await, because the offer may change while the store is read.
    const Platform::Uuid sessionID = recoverableSession_->id();
    // After a full deletion nothing can be left. After a partial one, the store is asked whether
    // this session's file still exists.
    if (!allSessionsDeleted) {
        const QPointer self(this);
        std::optional<PersistedWorkdaySession> stored;
        try {
            stored = co_await services_.sessionStore.session(sessionID);
        } catch (...) {
            // Unreadable is not gone: the offer stays.
            co_return;
        }
        // The file is still there, so the offer is still valid.
        if (!self || stored) {
            co_return;
        }
    }
    // A lookup during the await may have offered a different session, which stays.
    if (recoverableSession_ && recoverableSession_->id() == sessionID) {
        withdrawRecoveryOffer();
    }
}

// Brings back an offer that a failed deletion withdrew. It stays away when the store reports its
// session missing, or when another offer has arrived meanwhile; the newer offer wins.
QCoro::Task<> AppCoordinator::reofferUnlessDeleted(RecoveryOffer offer)
{
    const QPointer self(this);
    bool gone = false;
    try {
        // An empty result means gone; a read failure leaves gone false.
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

// Nothing is queued without a local account id or an enqueue hook.
void AppCoordinator::queueReviewDeletions(std::vector<Platform::Uuid> reviewIDs)
{
    const std::optional<QString> accountID = services_.localAccountID();
    if (accountID && services_.enqueueReviewSyncDeletion) {
        services_.enqueueReviewSyncDeletion(std::move(reviewIDs), *accountID);
    }
}

// With an io executor the clearing runs off the calling thread; without one it runs inline. Either
// way a failure reaches the awaiting caller.
QCoro::Task<> AppCoordinator::clearDiagnosticLog()
{
    if (services_.io) {
        co_await Platform::qt::runOffThread(*services_.io, services_.clearDiagnosticLog);
    } else {
        services_.clearDiagnosticLog();
    }
}

void AppCoordinator::dropReviewTask()
{
    reviewRun_.dropTask();
}

// ---- The privacy settings' deletions

QCoro::Task<> AppCoordinator::deleteTodayData()
{
    if (refuseDeletion()) {
        co_return;
    }
    // Both are fixed once, so the review scan, the workday check and the session predicate all
    // test the same day.
    const Platform::LocalCalendar calendar = Platform::LocalCalendar::current();
    const Platform::json::Date today = now();
    std::vector<Platform::Uuid> todaysReviews;
    // Today's reviews are matched by workday start, and are collected before the deletion so that
    // only these leave the history afterwards.
    for (const ReviewArchive& archive : reviewLibrary_.reviewHistory()) {
        if (calendar.isDate(archive.workdayStartedAt(), today)) {
            todaysReviews.push_back(archive.id());
        }
    }
    // A workday that began before today is not today's data.
    if (startedAt_ && calendar.isDate(*startedAt_, today)) {
        stopWorkdayForDeletion();
    }
    const QPointer self(this);
    // The predicate only decides whether the offered recovery session is among those deleted. It
    // does not choose what the store removes.
    QCoro::Task<bool> deletion = deleteStoredData([this] { return services_.sessionStore.deleteToday(); },
        QStringLiteral("delete_today_failed"), [&calendar, today](const PersistedWorkdaySession& session) {
            return calendar.isDate(session.startedAt(), today);
        });
    const bool deleted = co_await std::move(deletion);
    if (!self || !deleted) {
        co_return;
    }
    // Sync deletions are queued only once the store deletion has succeeded.
    queueReviewDeletions(todaysReviews);
    // Only what was deleted leaves the history: a review saved meanwhile
    // was written after the deletion and is still on disk.
    std::vector<ReviewArchive> kept = reviewLibrary_.reviewHistory();
    std::erase_if(kept, [&todaysReviews](const ReviewArchive& archive) {
        return std::ranges::find(todaysReviews, archive.id()) != todaysReviews.end();
    });
    setReviewHistory(std::move(kept));
    // A review on screen that left the history is cleared from the display along with its
    // candidates.
    if (const std::optional<Platform::Uuid> current = reviewLibrary_.currentReviewArchiveID();
        current && std::ranges::none_of(reviewLibrary_.reviewHistory(), [&current](const ReviewArchive& archive) {
            return archive.id() == *current;
        })) {
        setCurrentReviewArchiveID(std::nullopt);
        setDailyReview({});
        reviewLibrary_.setRankedReviewCandidates({});
    }
    setReviewNotice(std::nullopt);
    setSavedTranscriptPreview(std::nullopt);
    // Only today's sessions went, so an offer from another day is checked against the store.
    co_await withdrawDeletedRecoveryOffer(false);
    if (self) {
        setSettingsMessage(QStringLiteral("今天的加密转写和复盘已删除。"));
    }
}

// The shared core of each deletion. It withdraws the offer if takes says it is affected, runs the
// deletion while the in-progress count is held, and on failure shows and records it and tries to
// re-offer. It returns true only on success. Example: deleteToday fails while yesterday's session
// is offered; takes is false, so nothing is withdrawn and nothing re-offered.
QCoro::Task<bool> AppCoordinator::deleteStoredData(std::function<QCoro::Task<>()> deletion, QString failureEvent,
    std::function<bool(const PersistedWorkdaySession&)> takes)
{
    std::optional<RecoveryOffer> offer;
    if (recoverableSession_ && takes(*recoverableSession_)) {
        // The summary travels with the session so a re-offer restores the same alert; a missing
        // summary becomes empty.
        offer = RecoveryOffer { *recoverableSession_, pendingRecoverySummary_.value_or(QString()) };
        withdrawRecoveryOffer();
    }
    const QPointer self(this);
    InProgressCount deleting(this, localDataDeletions_);
    std::exception_ptr failure;
    try {
        co_await deletion();
    } catch (...) {
        failure = std::current_exception();
    }
    // The count drops as soon as the store call ends, failed or not, and before any further await.
    deleting.release();
    if (!self) {
        co_return false;
    }
    if (failure) {
        setSettingsMessage(QStringLiteral("删除失败：") + localizedDescription(failure));
        record(failureEvent);
        if (offer) {
            co_await reofferUnlessDeleted(std::move(*offer));
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AppCoordinator::deleteAllData()
{
    if (refuseDeletion()) {
        co_return;
    }
    // Ids are taken first, because resetReviewHistory empties the history after the deletion.
    std::vector<Platform::Uuid> allReviews = archiveIDs(reviewLibrary_.reviewHistory());
    stopWorkdayForDeletion();
    const QPointer self(this);
    QCoro::Task<bool> deletion = deleteStoredData([this] { return services_.sessionStore.deleteAll(); },
        QStringLiteral("delete_all_failed"), [](const PersistedWorkdaySession&) { return true; });
    const bool deleted = co_await std::move(deletion);
    if (!self || !deleted) {
        co_return;
    }
    queueReviewDeletions(std::move(allReviews));
    resetReviewHistory();
    co_await withdrawDeletedRecoveryOffer(true);
    // A failed log clearing does not undo the deletion; it only changes the message to ask for a
    // retry.
    bool logCleared = true;
    try {
        co_await clearDiagnosticLog();
    } catch (...) {
        logCleared = false;
    }
    if (!self) {
        co_return;
    }
    setSettingsMessage(logCleared
            ? QStringLiteral("本机转写、复盘历史、收藏、个性化规则和诊断日志已删除；账号与云端任务记录未删除。")
            : QStringLiteral("转写和复盘已删除，但诊断日志未能清除；请重试删除。"));
}

// ---- A closed account

QCoro::Task<> AppCoordinator::clearClosedAccountData(QString ownerIdentity)
{
    // Identities without the prefix are ignored and never enter the clean-up list.
    if (!ownerIdentity.startsWith(closedAccountPrefix)) {
        co_return;
    }
    // From here on an interrupted clean-up is retried.
    ClosedAccountCleanupList::add(ownerIdentity, services_.stores.defaults);
    // For example, "production_42" gives the account id "42".
    const QString accountID = ownerIdentity.mid(closedAccountPrefix.size());
    const QPointer self(this);
    // The journal hook is optional. If it fails, the clean-up stops with the identity still listed
    // for a retry.
    if (services_.deleteClosedAccountJournal) {
        try {
            co_await services_.deleteClosedAccountJournal(accountID);
        } catch (...) {
            record(QStringLiteral("closed_account_checkpoint_cleanup_failed"));
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    std::optional<QString> owner;
    try {
        owner = co_await services_.sessionStore.localOwnerAccountID();
    } catch (...) {
        record(QStringLiteral("closed_account_owner_unreadable"));
        co_return;
    }
    if (!self) {
        co_return;
    }
    // This also covers a store with no owner recorded.
    if (owner != ownerIdentity) {
        // The local data is someone else's, or nobody's: nothing to delete.
        ClosedAccountCleanupList::remove(ownerIdentity, services_.stores.defaults);
        co_return;
    }
    // False keeps the identity listed, so the next retry tries again.
    if (!co_await deleteClosedAccountLocally(ownerIdentity, accountID) || !self) {
        co_return;
    }
    resetReviewHistory();
    withdrawRecoveryOffer();
    setLibraryPage(ReviewLibraryPage::workday());
    ClosedAccountCleanupList::remove(ownerIdentity, services_.stores.defaults);
}

// True once the owner's files are gone; false (the identity stays pending)
// when the store failed or the data no longer was the owner's.
QCoro::Task<bool> AppCoordinator::deleteClosedAccountLocally(QString ownerIdentity, QString accountID)
{
    // The review task is dropped, sync is told of the closure, and the backend review is replaced,
    // all before the store is touched.
    dropReviewTask();
    if (services_.reviewSyncAccountClosed) {
        services_.reviewSyncAccountClosed(accountID);
    }
    setBackendReview(services_.makeBackendReview());
    stopWorkdayForDeletion();
    LocalDataOwnershipModel& ownership = services_.localDataOwnership;
    InProgressCount deleting(this, localDataDeletions_);
    bool deleted = false;
    try {
        deleted = co_await services_.sessionStore.deleteClosedAccount(ownerIdentity);
    } catch (...) {
        // The owner file goes last, so a failure leaves the owner recorded.
        record(QStringLiteral("closed_account_local_cleanup_failed"));
        co_return false;
    }
    // The ownership model changes only when the store reports a deletion; false leaves it
    // untouched.
    if (deleted) {
        ownership.ownerRecordChanged(std::nullopt);
    }
    co_return deleted;
}

QCoro::Task<> AppCoordinator::retryClosedAccountCleanup()
{
    const QPointer self(this);
    // The list is read once, so identities added during the loop wait for the next call.
    for (const QString& identity : ClosedAccountCleanupList::load(services_.stores.defaults)) {
        if (!self) {
            co_return;
        }
        co_await clearClosedAccountData(identity);
    }
}

// ---- Taking the local data over for the signed-in account

QCoro::Task<> AppCoordinator::clearLocalDataForCurrentAccount()
{
    // Thrown before anything is stopped, so the caller sees a failure with no state changed.
    const std::optional<QString> newOwner = services_.account.localOwnerIdentity();
    if (!services_.account.signedIn() || !newOwner) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
    const QPointer self(this);
    // Read before any state changes; if it throws, the exception propagates with the workday
    // untouched.
    const std::optional<QString> expectedOwner = co_await services_.sessionStore.localOwnerAccountID();
    if (!self) {
        co_return;
    }
    if (services_.stopReviewSyncForLocalReset) {
        services_.stopReviewSyncForLocalReset();
    }
    dropReviewTask();
    stopWorkdayForDeletion();
    LocalDataOwnershipModel& ownership = services_.localDataOwnership;
    AsyncSecureSessionStore& store = services_.sessionStore;
    InProgressCount deleting(this, localDataDeletions_);
    std::exception_ptr failure;
    try {
        co_await store.clearForAccountSwitch(expectedOwner, *newOwner);
    } catch (...) {
        failure = std::current_exception();
    }
    deleting.release();
    // The ownership model is refreshed from the store, a second read failure is swallowed, and the
    // original failure is rethrown to the caller.
    if (failure) {
        // The wipe may have stopped with the owner file gone: the ownership
        // model must not keep answering from the old record.
        try {
            ownership.ownerRecordChanged(co_await store.localOwnerAccountID());
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // Updated before the self check, since the store has already changed owner.
    ownership.ownerRecordChanged(*newOwner);
    if (!self) {
        co_return;
    }
    resetReviewHistory();
    withdrawRecoveryOffer();
    setLibraryPage(ReviewLibraryPage::workday());
    ownership.refresh(&services_.account);
}

// ---- Diagnostics and the saved transcript

QString AppCoordinator::diagnosticReport() const
{
    return Diagnostics::report();
}

// A read failure or a missing session clears the preview, each with its own message. The failure
// is recorded even if the coordinator has gone.
QCoro::Task<> AppCoordinator::loadMostRecentTranscript()
{
    const QPointer self(this);
    std::optional<PersistedWorkdaySession> session;
    try {
        session = co_await services_.sessionStore.mostRecent();
    } catch (...) {
        if (self) {
            setSavedTranscriptPreview(std::nullopt);
            setSettingsMessage(QStringLiteral("读取本地转写失败。"));
        }
        record(QStringLiteral("saved_transcript_load_failed"));
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (!session) {
        setSavedTranscriptPreview(std::nullopt);
        setSettingsMessage(QStringLiteral("还没有已保存的本机转写。暂停或结束实时转写后会自动保存。"));
        co_return;
    }
    setSavedTranscriptPreview(transcriptPreview(*session));
    setSettingsMessage(QStringLiteral("已读取最近一次本地加密转写。"));
    record(QStringLiteral("saved_transcript_loaded_turns_%1").arg(session->turns().size()));
}

void AppCoordinator::copyMostRecentTranscript()
{
    // A loaded preview is required. The clipboard hook is optional; the confirmation is shown even
    // without it.
    if (!savedTranscriptPreview_) {
        setSettingsMessage(QStringLiteral("请先查看最近一次本地转写。"));
        return;
    }
    if (services_.copyToPasteboard) {
        services_.copyToPasteboard(*savedTranscriptPreview_);
    }
    setSettingsMessage(QStringLiteral("已复制最近一次本地转写；其中可能含工作内容，请谨慎粘贴或分享。"));
    record(QStringLiteral("saved_transcript_copied"));
}

} // namespace Corvale
