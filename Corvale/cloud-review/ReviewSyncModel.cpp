/*
 * Implements the review sync model: the per-account preference, queueing local changes and
 * deletions into the stored sync state, and the life of a sync run. Queue writes go through the
 * state store's update() on the storage executor, inside detached coroutines; a successfully
 * stored change then calls start(). start() creates a cancellation task, launch() puts the run on
 * the next event-loop turn, run() drives a ReviewSyncRun, and closeRun() clears the task and
 * starts any requested re-run. Each coroutine checks a QPointer after awaiting, because the model
 * may be destroyed while storage or network work is pending.
 */
#include "Corvale/cloud-review/ReviewSyncModel.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/CloudReviewLog.h"
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/cloud-review/ReviewSyncQueuePolicy.h"
#include "Corvale/cloud-review/ReviewSyncRun.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/NextTurn.h"
#include "Platform/qt/StartDetached.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace Corvale {

namespace {

// Queues the deletion of `reviewIDs` into `state`, in the order given.
void queueDeletions(ReviewSyncLocalState& state, const std::vector<Platform::Uuid>& reviewIDs)
{
    // Every id enters deletedReviewIDs, whether the server knows the review or not.
    for (const Platform::Uuid& id : reviewIDs) {
        state.deletedReviewIDs.insert(id);
        // A review the server knows gets a "delete" appended after its queued changes; those
        // changes are left in the queue here.
        if (state.knownReviewIDs.contains(id)) {
            state.pending.push_back(ReviewSyncMutationFactory::deletion(id));
        } else {
            // The server never had the review: nothing of it needs to leave,
            // and a dropped dismissal never comes back to use up its mark.
            std::erase_if(state.pending, [&](const ReviewSyncMutation& mutation) {
                if (mutation.reviewID != id) {
                    return false;
                }
                // The mark leaves together with its change, so no mark outlives the change it
                // belongs to.
                state.locallyAppliedFeedbackMutationIDs.erase(mutation.mutationID);
                return true;
            });
        }
    }
}

} // namespace

const QString ReviewSyncModel::syncingMessage = QStringLiteral("正在同步…");
const QString ReviewSyncModel::completedMessage = QStringLiteral("已同步");
const QString ReviewSyncModel::turnedOffMessage = QStringLiteral("已关闭自动同步。本机复盘仍会保留。");
const QString ReviewSyncModel::queueFailedMessage = QStringLiteral("本机复盘已保存，暂时无法准备同步。");
const QString ReviewSyncModel::deleteQueueFailedMessage = QStringLiteral("删除已在本机完成，但尚未同步到其他设备。");
const QString ReviewSyncModel::signInExpiredMessage = QStringLiteral("登录已失效，请重新登录后同步。");
const QString ReviewSyncModel::syncClosedMessage = QStringLiteral("同步暂未开放，本机内容不受影响。");
const QString ReviewSyncModel::deferredMessage = QStringLiteral("暂时无法同步，本机内容已保留。");

ReviewSyncModel::ReviewSyncModel(const ReviewSyncAccount& account, Platform::qt::Executor& storage,
    const SecureSessionStore& store, Platform::Defaults preferences, FeedbackStore feedback,
    const Platform::Clock& clock, QObject* parent)
    : QObject(parent)
    , recordFeedback([feedbackStore = std::move(feedback)](
                         IssueFeedback reason, IssueType type) mutable { feedbackStore.record(reason, type); })
    , account_(account)
    , stateStore_(storage, store)
    , preferences_(std::move(preferences))
    , clock_(clock)
{
}

ReviewSyncModel::~ReviewSyncModel()
{
    // A run waiting on the network notices at its next step and ends without
    // touching the model.
    if (activeTask_) {
        activeTask_->cancel();
    }
}

// ---- Observed values ----

void ReviewSyncModel::setSyncing(bool syncing)
{
    if (syncing_ != syncing) {
        syncing_ = syncing;
        Q_EMIT syncingChanged();
    }
}

void ReviewSyncModel::setLastSyncedAt(std::optional<Date> date)
{
    if (lastSyncedAt_ != date) {
        lastSyncedAt_ = date;
        Q_EMIT lastSyncedAtChanged();
    }
}

void ReviewSyncModel::setMessage(const QString& message)
{
    if (message_ != message) {
        message_ = message;
        Q_EMIT messageChanged();
    }
}

void ReviewSyncModel::setResyncRequested(bool requested)
{
    if (resyncRequested_ != requested) {
        resyncRequested_ = requested;
        Q_EMIT resyncRequestedChanged();
    }
}

void ReviewSyncModel::setActiveTask(std::shared_ptr<Platform::CancellationSource> task)
{
    // Compared by pointer, so installing a new task always notifies, and clearing an already empty
    // one does not.
    if (activeTask_ != task) {
        activeTask_ = std::move(task);
        Q_EMIT activeTaskChanged();
    }
}

void ReviewSyncModel::raisePreferenceRevision()
{
    // Raised unconditionally, unlike the other setters, so readers re-read even when the stored
    // value did not change.
    ++preferenceRevision_;
    Q_EMIT preferenceRevisionChanged();
}

void ReviewSyncModel::cancelActiveTask()
{
    // The task stays until its run ends through the closing steps.
    if (activeTask_) {
        activeTask_->cancel();
    }
}

// ---- Preference ----

std::string ReviewSyncModel::preferenceKey(const QString& accountID)
{
    // Each account has its own key; account "abc" uses "reviewSyncEnabled.abc".
    return "reviewSyncEnabled." + accountID.toStdString();
}

bool ReviewSyncModel::enabled(const QString& accountID) const
{
    return preferences_.boolForKey(preferenceKey(accountID));
}

void ReviewSyncModel::setPreference(bool enabled, const QString& accountID)
{
    preferences_.set(enabled, preferenceKey(accountID));
    raisePreferenceRevision();
}

void ReviewSyncModel::setEnabled(bool enabled, const QString& accountID, Coordinator coordinator)
{
    setPreference(enabled, accountID);
    // Clears any earlier message; the run sets its own once it begins.
    if (enabled) {
        setMessage(QString());
        start(accountID, std::move(coordinator));
    } else {
        // Only cancels: the task is cleared when the run closes, so hasActiveTask stays true until
        // then.
        cancelActiveTask();
        setMessage(turnedOffMessage);
    }
}

// ---- Queue ----

bool ReviewSyncModel::mayQueue(const QString& accountID) const
{
    // Passes the account id, the local account id, the preference and ownership to
    // ReviewSyncQueuePolicy, which holds the rules.
    return ReviewSyncQueuePolicy::canQueue(
        accountID, account_.localAccountID(), enabled(accountID), account_.ownsLocalData());
}

void ReviewSyncModel::enqueue(ReviewSyncMutation mutation, const QString& accountID, Coordinator coordinator)
{
    // Started here, not on a later turn: the policy is read and the write
    // queued on the storage executor before this returns.
    Platform::qt::startDetached(enqueueTask(std::move(mutation), accountID, std::move(coordinator)),
        [](std::exception_ptr) { Diagnostics::record(QStringLiteral("review_sync_queue_failed")); });
}

void ReviewSyncModel::enqueueDeletion(std::vector<Platform::Uuid> reviewIDs, const QString& accountID)
{
    // Same pattern as enqueue(), with no coordinator, because no run is started.
    Platform::qt::startDetached(enqueueDeletionTask(std::move(reviewIDs), accountID),
        [](std::exception_ptr) { Diagnostics::record(QStringLiteral("review_sync_delete_queue_failed")); });
}

QCoro::Task<> ReviewSyncModel::enqueueTask(ReviewSyncMutation mutation, QString accountID, Coordinator coordinator)
{
    // Checked before anything is captured, so a change that may not be queued touches neither the
    // store nor the write counter.
    if (!mayQueue(accountID)) {
        co_return;
    }
    // Guards every use of the model after the await below.
    const QPointer<ReviewSyncModel> self(this);
    ReviewSyncStateStore::Account account = account_.storageAccount();
    QString stateAccountID = accountID;
    std::function<void(ReviewSyncLocalState&)> change = [mutation = std::move(mutation)](ReviewSyncLocalState& state) {
        // The coordinator has already counted this reason here; the change
        // must not count it again when the feed brings it back.
        if (mutation.feedbackReason) {
            state.locallyAppliedFeedbackMutationIDs.insert(mutation.mutationID);
        }
        state.pending.push_back(mutation);
    };
    bool stored = true;
    // Counted before the write is handed over, so a run that saves while this write is pending
    // already sees that the stored state moved since its last save.
    ++queueWrites_;
    try {
        co_await stateStore_.update(std::move(stateAccountID), std::move(account), std::move(change));
    } catch (...) {
        qCWarning(cloudReviewLog).noquote() << "a change could not be queued for review sync:"
                                            << QString::fromStdString(Platform::describeCurrentException());
        stored = false;
    }
    // The model was destroyed while the write ran; nothing of it may be touched.
    if (!self) {
        co_return;
    }
    if (!stored) {
        setMessage(queueFailedMessage);
        Diagnostics::record(QStringLiteral("review_sync_queue_failed"));
        co_return;
    }
    // Only a stored change starts a run; start() checks the preference and the account again.
    start(accountID, std::move(coordinator));
}

QCoro::Task<> ReviewSyncModel::enqueueDeletionTask(std::vector<Platform::Uuid> reviewIDs, QString accountID)
{
    if (!mayQueue(accountID)) {
        co_return;
    }
    // Recorded only while a task exists, because only then can a run's loaded copy still hold
    // changes of these reviews; run() empties the set when a run begins.
    if (activeTask_) {
        deletedSinceRunLoaded_.insert(reviewIDs.begin(), reviewIDs.end());
    }
    const QPointer<ReviewSyncModel> self(this);
    ReviewSyncStateStore::Account account = account_.storageAccount();
    std::function<void(ReviewSyncLocalState&)> change
        = [reviewIDs = std::move(reviewIDs)](ReviewSyncLocalState& state) { queueDeletions(state, reviewIDs); };
    bool stored = true;
    ++queueWrites_;
    try {
        co_await stateStore_.update(std::move(accountID), std::move(account), std::move(change));
    } catch (...) {
        qCWarning(cloudReviewLog).noquote() << "a deletion could not be queued for review sync:"
                                            << QString::fromStdString(Platform::describeCurrentException());
        stored = false;
    }
    // On success nothing is shown and no run starts; the deletion goes out with the next run.
    if (self && !stored) {
        setMessage(deleteQueueFailedMessage);
        Diagnostics::record(QStringLiteral("review_sync_delete_queue_failed"));
    }
}

QCoro::Task<std::optional<QString>> ReviewSyncModel::lastSyncLabel(QString accountID)
{
    std::optional<ReviewSyncLocalState> state;
    ReviewSyncStateStore::Account account = account_.storageAccount();
    try {
        state = co_await stateStore_.load(std::move(accountID), std::move(account));
    } catch (...) {
        // A load failure gives no label, just as a state without a time does.
        co_return std::nullopt;
    }
    if (!state->lastSyncedAt) {
        co_return std::nullopt;
    }
    // Converted through milliseconds since the epoch; for example, 1.5 s after the epoch becomes
    // 1500, which QDateTime shows in local time.
    const auto milliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(state->lastSyncedAt->time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(milliseconds);
    co_return QStringLiteral("上次同步 ") + QLocale().toString(time, QLocale::ShortFormat);
}

void ReviewSyncModel::stopForLocalReset()
{
    cancelActiveTask();
    // Cleared before the cancelled run closes, so closeRun() starts no further run.
    setResyncRequested(false);
    setLastSyncedAt(std::nullopt);
    setMessage(QString());
}

void ReviewSyncModel::accountClosed(const QString& accountID)
{
    cancelActiveTask();
    setResyncRequested(false);
    // The key is removed rather than set to false, so enabled() falls back to its absent default.
    preferences_.removeObjectForKey(preferenceKey(accountID));
    raisePreferenceRevision();
    setMessage(QString());
}

// ---- Runs ----

void ReviewSyncModel::start(const QString& accountID, Coordinator coordinator)
{
    // All four conditions must hold. For example, with sync on but a different signed-in account,
    // this returns without a run or a re-run request.
    if (!enabled(accountID) || account_.accountID() != accountID || !account_.reviewSyncAvailable()
        || !account_.ownsLocalData()) {
        return;
    }
    // A run is already active: ask for one more, which closeRun() starts when it ends.
    if (activeTask_) {
        setResyncRequested(true);
        return;
    }
    auto task = std::make_shared<Platform::CancellationSource>();
    // Set before the deferred launch, so another start() in the same turn only requests a re-run.
    setActiveTask(task);
    launch(accountID, std::move(coordinator), std::move(task));
}

void ReviewSyncModel::launch(
    QString accountID, Coordinator coordinator, std::shared_ptr<Platform::CancellationSource> task)
{
    // Deferred to the next turn, so start() returns before any sync work begins.
    Platform::qt::runOnNextTurn(this, [this, accountID, coordinator, task] {
        if (coordinator.expired()) {
            // Nothing to run for; the task must not stay behind, or every
            // later start would only ask it for a re-run.
            setResyncRequested(false);
            setActiveTask(nullptr);
            return;
        }
        // The run receives only the token; cancelling the task, through cancelActiveTask() or the
        // destructor, reaches it there.
        Platform::qt::startDetached(run(accountID, coordinator, task->token()), [](std::exception_ptr) {
            // run() turns every failure into the message; nothing reaches here.
        });
    });
}

QCoro::Task<> ReviewSyncModel::run(QString accountID, Coordinator coordinator, Platform::CancellationToken cancellation)
{
    if (syncing_) {
        co_return;
    }
    setSyncing(true);
    setMessage(syncingMessage);
    // Deletions queued between start() and here are already in the state this run will load, so
    // the list can begin empty.
    deletedSinceRunLoaded_.clear();
    const QPointer<ReviewSyncModel> self(this);
    std::exception_ptr failure;
    try {
        // The run gets the QPointer, so it can tell when the model is gone.
        ReviewSyncRun sync(self, accountID, coordinator, std::move(cancellation));
        co_await sync.perform();
    } catch (...) {
        failure = std::current_exception();
    }
    // After destruction neither report() nor closeRun() runs; the destructor has already cancelled
    // the task.
    if (!self) {
        co_return;
    }
    if (failure) {
        // Reported before closing, so a re-run started by closeRun() later replaces this message
        // with its own.
        report(failure);
    }
    closeRun(accountID, coordinator);
}

void ReviewSyncModel::report(std::exception_ptr failure)
{
    qCWarning(cloudReviewLog).noquote() << "review sync failed:"
                                        << QString::fromStdString(Platform::describeException(failure));
    try {
        // Rethrown only so the catch clauses can branch on the exception's type.
        std::rethrow_exception(failure);
    } catch (const Platform::CancellationError&) {
        setMessage(QString());
        return;
    } catch (const BackendClientError& error) {
        if (error.kind() == BackendClientError::Kind::signInRequired) {
            setMessage(signInExpiredMessage);
            return;
        }
        // Only HTTP status 503 means sync is closed; other statuses and other error kinds fall
        // through to defer().
        if (error.kind() == BackendClientError::Kind::http && error.status() == 503) {
            setMessage(syncClosedMessage);
            return;
        }
    } catch (...) {
    }
    // Every failure not matched above ends as a deferred sync.
    defer();
}

void ReviewSyncModel::defer()
{
    setMessage(deferredMessage);
    Diagnostics::record(QStringLiteral("review_sync_deferred"));
}

void ReviewSyncModel::closeRun(const QString& accountID, const Coordinator& coordinator)
{
    // The task is cleared before the re-run check, so start() below creates a fresh task instead
    // of asking the finished one for another re-run.
    setSyncing(false);
    setActiveTask(nullptr);
    if (resyncRequested_) {
        setResyncRequested(false);
        start(accountID, coordinator);
    }
}

} // namespace Corvale
