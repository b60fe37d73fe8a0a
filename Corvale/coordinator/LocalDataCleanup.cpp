/*
 * Carries out the privacy settings' restore and deletions. Each action checks whether it may run,
 * stops or drops the coordinator objects' work, and asks the session store to delete. Only after
 * that does it reset the library, the session and the recovery offer, and queue the cloud review
 * deletions. While the store works, an InProgressCount raises the workday session's deletion
 * count. After an await, properties are set only once a QPointer shows this object still exists.
 * Results reach the page as settingsMessage and Diagnostics events, and a closed account's
 * identity stays in ClosedAccountCleanupList until its clean-up ends, so it can be retried.
 */
#include "Corvale/coordinator/LocalDataCleanup.h"

#include "Corvale/coordinator/CoordinatorTask.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/ClosedAccountCleanupList.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/coordinator/InProgressCount.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/storage/FileError.h"
#include "Platform/LocalCalendar.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/text/DateTimeFormatting.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

// Only identities that start with this are treated as closed accounts. What follows the prefix is
// the account ID, so "production_42" gives "42".
const QString closedAccountPrefix = QStringLiteral("production_");

std::vector<Platform::Uuid> archiveIDs(const std::vector<ReviewArchive>& archives)
{
    std::vector<Platform::Uuid> ids;
    for (const ReviewArchive& archive : archives) {
        ids.push_back(archive.id());
    }
    return ids;
}

// Builds one header line, with the start in the user's locale and time zone and the number of
// turns, then each turn's text on its own line. A session of two turns gives three lines.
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

LocalDataCleanup::LocalDataCleanup(const AppCoordinatorServices& services, Objects objects, QObject* parent)
    : QObject(parent)
    , settingsMessage_()
    , savedTranscriptPreview_()
    , services_(services)
    , objects_(objects)
{
}

// The ownership model decides whether the signed-in account may touch the local data; the
// deletions and the discard check it first.
bool LocalDataCleanup::isLocalDataAccessible() const
{
    return services_.localDataOwnership.canAccess(services_.account);
}

// ---- Settings restore

QCoro::Task<bool> LocalDataCleanup::restoreDefaultSettings()
{
    // Refused while capture is being prepared or finalized, or while a cloud review is busy or
    // unresolved. Nothing has changed when it returns false.
    WorkdaySession& session = objects_.session;
    const BackendMainReviewModel& backendReview = objects_.outcomes.backendReview();
    if (session.isPreparingCapture() || session.isFinalizingCapture() || backendReview.busy()
        || backendReview.needsResolution()) {
        setSettingsMessage(QStringLiteral("请先查看或停止待完成的复盘，再恢复设置。"));
        co_return false;
    }
    // The revocation and the history reload are obtained first but awaited only after the
    // synchronous resets, so those resets happen before this coroutine first waits.
    QCoro::Task<> revocation = session.revokeWorkplaceConsent();
    objects_.reviewRun.dropTask();
    objects_.practiceSpeech.stopPracticeSpeech();
    objects_.capture.withdrawMicrophoneChange();
    // The session itself stays offered: the next privacy setup asks again.
    session.postponeRecoveryOffer();

    services_.stores.defaultSettingsReset.reset();
    objects_.outcomes.renewBackendReview();
    QCoro::Task<> historyReload = objects_.library.restoreDefaults();
    objects_.settings.restoreDefaultConsentAndEngine();
    objects_.practiceSpeech.reloadStoredVoice();
    objects_.settings.restoreDefaultLimits();

    const QPointer self(this);
    co_await std::move(revocation);
    co_await std::move(historyReload);
    // If this object is gone after the awaits, the restore still counts as done and returns true;
    // only the message and the diagnostic are skipped.
    if (!self) {
        co_return true;
    }
    setSettingsMessage(
        QStringLiteral("已恢复默认设置并撤回使用授权。转写、复盘和收藏已保留；请重新完成首次使用确认。"));
    Diagnostics::record(QStringLiteral("settings_restored"));
    co_return true;
}

// ---- Refusals

bool LocalDataCleanup::refuseDeletion()
{
    // The checks run in this order and the first match wins. For example, someone else's data
    // while also in staging shows only the sign-in message.
    if (!isLocalDataAccessible()) {
        setSettingsMessage(QStringLiteral("请先登录这份本机资料所属的账号，再删除数据。"));
        return true;
    }
    if (objects_.outcomes.backendReview().isStaging()) {
        setSettingsMessage(QStringLiteral("请先关闭测试模式，再管理正式资料库的数据。"));
        return true;
    }
    if (objects_.outcomes.backendReview().busy() || objects_.outcomes.backendReview().needsResolution()) {
        setSettingsMessage(QStringLiteral("请先查看或停止待完成的云端复盘，再删除本机数据。"));
        return true;
    }
    // A run seals its review after the deletion would have taken the
    // history's ids: the deleted workday's review would come back. A run
    // let go of by a cancel or a settings restore may still be sealing.
    if (objects_.reviewRun.isRunInProgress()) {
        setSettingsMessage(QStringLiteral("正在复盘，请等复盘结束后再删除。"));
        Diagnostics::record(QStringLiteral("delete_refused_review_running"));
        return true;
    }
    return false;
}

// Clears what the library holds, the session's displayed transcript and the settings page's
// preview.
void LocalDataCleanup::resetReviewHistory()
{
    objects_.library.resetReviewHistory();
    objects_.session.clearTranscriptDisplay();
    setSavedTranscriptPreview(std::nullopt);
}

// Without a local account ID or an enqueue callback, nothing is queued and the reviews are removed
// only locally.
void LocalDataCleanup::queueReviewDeletions(std::vector<Platform::Uuid> reviewIDs)
{
    const std::optional<QString> accountID = services_.localAccountID();
    if (accountID && services_.enqueueReviewSyncDeletion) {
        services_.enqueueReviewSyncDeletion(std::move(reviewIDs), *accountID);
    }
}

// With an io executor, the log is cleared off the GUI thread; without one, it is cleared inline.
// Exceptions reach the caller either way.
QCoro::Task<> LocalDataCleanup::clearDiagnosticLog()
{
    if (services_.io) {
        co_await Platform::qt::runOffThread(*services_.io, services_.clearDiagnosticLog);
    } else {
        services_.clearDiagnosticLog();
    }
}

// ---- The privacy settings' deletions

QCoro::Task<> LocalDataCleanup::deleteTodayData()
{
    // A refusal returns with nothing changed; refuseDeletion has already set the reason.
    if (refuseDeletion()) {
        co_return;
    }
    // Today's review IDs are collected before anything is deleted, while the library still lists
    // them. A review counts when its workday started on today's local date.
    const Platform::LocalCalendar calendar = Platform::LocalCalendar::current();
    const Platform::json::Date today = services_.clock.now();
    std::vector<Platform::Uuid> todaysReviews;
    for (const ReviewArchive& archive : objects_.library.reviewHistory()) {
        if (calendar.isDate(archive.workdayStartedAt(), today)) {
            todaysReviews.push_back(archive.id());
        }
    }
    // A workday that began before today is not today's data.
    if (objects_.session.startedAt() && calendar.isDate(*objects_.session.startedAt(), today)) {
        objects_.session.stopForDeletion();
    }
    const QPointer self(this);
    // calendar lives in this coroutine's frame, which stays alive while the deletion is awaited
    // below, so capturing it by reference holds.
    QCoro::Task<bool> deletion = deleteStoredData([this] { return services_.sessionStore.deleteToday(); },
        QStringLiteral("delete_today_failed"),
        [&calendar, today](
            const PersistedWorkdaySession& session) { return calendar.isDate(session.startedAt(), today); });
    // False when the store failed (deleteStoredData has already set the message) or when this
    // object went away.
    const bool deleted = co_await std::move(deletion);
    if (!self || !deleted) {
        co_return;
    }
    // Only a successful store deletion queues the cloud deletions and drops the reviews from the
    // library, so a failure leaves them listed.
    queueReviewDeletions(todaysReviews);
    objects_.library.forgetDeletedReviews(todaysReviews);
    setSavedTranscriptPreview(std::nullopt);
    co_await objects_.session.withdrawDeletedRecoveryOffer(false);
    if (self) {
        setSettingsMessage(QStringLiteral("今天的加密转写和复盘已删除。"));
    }
}

QCoro::Task<bool> LocalDataCleanup::deleteStoredData(std::function<QCoro::Task<>()> deletion, QString failureEvent,
    std::function<bool(const PersistedWorkdaySession&)> takes)
{
    std::optional<WorkdaySession::RecoveryOffer> offer = objects_.session.takeRecoveryOffer(takes);
    const QPointer self(this);
    InProgressCount deleting = objects_.session.deletionInProgress();
    // The failure is caught rather than passed on, so that the message, the diagnostic and the
    // re-offer below can follow.
    std::exception_ptr failure;
    try {
        co_await deletion();
    } catch (...) {
        failure = std::current_exception();
    }
    // Released before the re-offer, so the session no longer counts this deletion as running when
    // the offer comes back; the destructor would release it only at the end.
    deleting.release();
    if (!self) {
        co_return false;
    }
    // For example, a store that throws leads to the failure prefix plus the exception's
    // description, records failureEvent, offers the taken session again and returns false.
    if (failure) {
        setSettingsMessage(QStringLiteral("删除失败：") + localizedDescription(failure));
        Diagnostics::record(failureEvent);
        if (offer) {
            co_await objects_.session.reofferUnlessDeleted(std::move(*offer));
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<> LocalDataCleanup::deleteAllData()
{
    if (refuseDeletion()) {
        co_return;
    }
    // All review IDs are captured before the history is reset, for the cloud deletion queued
    // later.
    std::vector<Platform::Uuid> allReviews = archiveIDs(objects_.library.reviewHistory());
    // Unlike the deletion of today's data, the session is stopped whatever day it started.
    objects_.session.stopForDeletion();
    const QPointer self(this);
    QCoro::Task<bool> deletion = deleteStoredData([this] { return services_.sessionStore.deleteAll(); },
        QStringLiteral("delete_all_failed"), [](const PersistedWorkdaySession&) { return true; });
    const bool deleted = co_await std::move(deletion);
    if (!self || !deleted) {
        co_return;
    }
    queueReviewDeletions(std::move(allReviews));
    resetReviewHistory();
    co_await objects_.session.withdrawDeletedRecoveryOffer(true);
    // The folders of a lost key went with the rest.
    co_await objects_.session.announceLostKeyFolders();
    // A failure to clear the log does not undo the deletion; it only changes the final message.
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

QCoro::Task<> LocalDataCleanup::discardPendingSession()
{
    const std::optional<Platform::Uuid> sessionID = objects_.session.offeredSessionID();
    if (!sessionID) {
        co_return;
    }
    if (!isLocalDataAccessible()) {
        setSettingsMessage(QStringLiteral("请先登录这份本机资料所属的账号，再丢弃内容。"));
        co_return;
    }
    const QPointer self(this);
    bool deleted = true;
    try {
        // A failure here only changes the message; the offer is still withdrawn below.
        co_await services_.sessionStore.deleteSession(*sessionID);
    } catch (...) {
        deleted = false;
    }
    if (!self) {
        co_return;
    }
    if (deleted) {
        setSettingsMessage(QStringLiteral("未提交的本地转写已丢弃。"));
        Diagnostics::record(QStringLiteral("pending_session_discarded"));
    } else {
        setSettingsMessage(QStringLiteral("丢弃未提交转写失败。"));
        Diagnostics::record(QStringLiteral("pending_session_discard_failed"));
    }
    // Another lookup may have offered another session meanwhile.
    if (objects_.session.offeredSessionID() == sessionID) {
        objects_.session.withdrawRecoveryOffer();
    }
}

// ---- A closed account

QCoro::Task<> LocalDataCleanup::clearClosedAccountData(QString ownerIdentity)
{
    // Other identities return before they are added to the list, so they are never retried.
    if (!ownerIdentity.startsWith(closedAccountPrefix)) {
        co_return;
    }
    // From here on an interrupted clean-up is retried.
    ClosedAccountCleanupList::add(ownerIdentity, services_.stores.defaults);
    const QString accountID = ownerIdentity.mid(closedAccountPrefix.size());
    const QPointer self(this);
    // If the journal deletion fails, the identity stays on the list and the next retry starts
    // again from here.
    if (services_.deleteClosedAccountJournal) {
        try {
            co_await services_.deleteClosedAccountJournal(accountID);
        } catch (...) {
            Diagnostics::record(QStringLiteral("closed_account_checkpoint_cleanup_failed"));
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    std::optional<QString> owner;
    try {
        // An owner record that can't be read also leaves the identity pending.
        owner = co_await services_.sessionStore.localOwnerAccountID();
    } catch (...) {
        Diagnostics::record(QStringLiteral("closed_account_owner_unreadable"));
        co_return;
    }
    if (!self) {
        co_return;
    }
    // An empty owner record also differs from the identity, so it ends the clean-up as done.
    if (owner != ownerIdentity) {
        // The local data is someone else's, or nobody's: nothing to delete.
        ClosedAccountCleanupList::remove(ownerIdentity, services_.stores.defaults);
        co_return;
    }
    // A false result leaves the identity on the list for retryClosedAccountCleanup.
    if (!co_await deleteClosedAccountLocally(ownerIdentity, accountID) || !self) {
        co_return;
    }
    resetReviewHistory();
    objects_.session.withdrawRecoveryOffer();
    objects_.library.openPage(ReviewLibraryPage::workday());
    ClosedAccountCleanupList::remove(ownerIdentity, services_.stores.defaults);
    // The announcement is not awaited; a failure is only logged.
    runCoordinatorTaskDetached(objects_.session.announceLostKeyFolders());
}

// True once the owner's files are gone; false (the identity stays pending)
// when the store failed or the data no longer was the owner's.
QCoro::Task<bool> LocalDataCleanup::deleteClosedAccountLocally(QString ownerIdentity, QString accountID)
{
    // The review run, the cloud review sync, the backend review model and the session are stopped
    // or renewed before the store is asked to delete.
    objects_.reviewRun.dropTask();
    if (services_.reviewSyncAccountClosed) {
        services_.reviewSyncAccountClosed(accountID);
    }
    objects_.outcomes.renewBackendReview();
    objects_.session.stopForDeletion();
    LocalDataOwnershipModel& ownership = services_.localDataOwnership;
    // The count stays raised until this coroutine ends, on every return path.
    InProgressCount deleting = objects_.session.deletionInProgress();
    bool deleted = false;
    try {
        deleted = co_await services_.sessionStore.deleteClosedAccount(ownerIdentity);
    } catch (...) {
        // The owner file goes last, so a failure leaves the owner recorded.
        Diagnostics::record(QStringLiteral("closed_account_local_cleanup_failed"));
        co_return false;
    }
    // A false result from the store leaves the ownership record as it was and makes the caller
    // keep the identity pending.
    if (deleted) {
        ownership.ownerRecordChanged(std::nullopt);
    }
    co_return deleted;
}

// The list is read once at the start. Each identity's clean-up ends before the next begins, and
// the loop stops if this object goes away.
QCoro::Task<> LocalDataCleanup::retryClosedAccountCleanup()
{
    const QPointer self(this);
    for (const QString& identity : ClosedAccountCleanupList::load(services_.stores.defaults)) {
        if (!self) {
            co_return;
        }
        co_await clearClosedAccountData(identity);
    }
}

// ---- Taking the local data over for the signed-in account

QCoro::Task<> LocalDataCleanup::clearLocalDataForCurrentAccount()
{
    // Thrown before anything has changed. Because this is a coroutine, the throw reaches whoever
    // awaits the task.
    const std::optional<QString> newOwner = services_.account.localOwnerIdentity();
    if (!services_.account.signedIn() || !newOwner) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
    const QPointer self(this);
    // The current owner is read first and handed to the store along with the new owner.
    const std::optional<QString> expectedOwner = co_await services_.sessionStore.localOwnerAccountID();
    if (!self) {
        co_return;
    }
    // Review sync, the review run and the session are stopped before the wipe starts.
    if (services_.stopReviewSyncForLocalReset) {
        services_.stopReviewSyncForLocalReset();
    }
    objects_.reviewRun.dropTask();
    objects_.session.stopForDeletion();
    LocalDataOwnershipModel& ownership = services_.localDataOwnership;
    AsyncSecureSessionStore& store = services_.sessionStore;
    InProgressCount deleting = objects_.session.deletionInProgress();
    std::exception_ptr failure;
    try {
        co_await store.clearForAccountSwitch(expectedOwner, *newOwner);
    } catch (...) {
        failure = std::current_exception();
    }
    deleting.release();
    // On failure, the ownership model is read again from the store. If that read fails too, it is
    // ignored and the original failure is rethrown.
    if (failure) {
        // The wipe may have stopped with the owner file gone: the ownership
        // model must not keep answering from the old record.
        try {
            ownership.ownerRecordChanged(co_await store.localOwnerAccountID());
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // Set before the self check, so the ownership model reflects the wipe even if this object is
    // gone.
    ownership.ownerRecordChanged(*newOwner);
    if (!self) {
        co_return;
    }
    resetReviewHistory();
    objects_.session.withdrawRecoveryOffer();
    objects_.library.openPage(ReviewLibraryPage::workday());
    ownership.refresh(services_.account);
    // The folders of a lost key went with the rest.
    runCoordinatorTaskDetached(objects_.session.announceLostKeyFolders());
}

// ---- Diagnostics and the saved transcript

QCoro::Task<QString> LocalDataCleanup::diagnosticReport() const
{
    // Not a coroutine: it hands back the task that Diagnostics::report() returns.
    return Diagnostics::report();
}

QCoro::Task<> LocalDataCleanup::loadMostRecentTranscript()
{
    const QPointer self(this);
    std::optional<PersistedWorkdaySession> session;
    // A failed read clears the preview and, if this object remains, sets a message; the diagnostic
    // is recorded either way.
    try {
        session = co_await services_.sessionStore.mostRecent();
    } catch (...) {
        if (self) {
            setSavedTranscriptPreview(std::nullopt);
            setSettingsMessage(QStringLiteral("读取本地转写失败。"));
        }
        Diagnostics::record(QStringLiteral("saved_transcript_load_failed"));
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Having no saved session also clears any earlier preview.
    if (!session) {
        setSavedTranscriptPreview(std::nullopt);
        setSettingsMessage(QStringLiteral("还没有已保存的本机转写。暂停或结束实时转写后会自动保存。"));
        co_return;
    }
    setSavedTranscriptPreview(transcriptPreview(*session));
    setSettingsMessage(QStringLiteral("已读取最近一次本地加密转写。"));
    // The event name carries the turn count: three turns give saved_transcript_loaded_turns_3.
    Diagnostics::record(QStringLiteral("saved_transcript_loaded_turns_%1").arg(session->turns().size()));
}

void LocalDataCleanup::copyMostRecentTranscript()
{
    // Copying needs a loaded preview, and what is copied is that preview, header line included.
    if (!savedTranscriptPreview_) {
        setSettingsMessage(QStringLiteral("请先查看最近一次本地转写。"));
        return;
    }
    if (services_.copyToPasteboard) {
        services_.copyToPasteboard(*savedTranscriptPreview_);
    }
    setSettingsMessage(QStringLiteral("已复制最近一次本地转写；其中可能含工作内容，请谨慎粘贴或分享。"));
    Diagnostics::record(QStringLiteral("saved_transcript_copied"));
}

} // namespace Corvale
