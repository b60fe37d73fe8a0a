#pragma once

#include "Corvale/cloud-review/ReviewSyncAccount.h"
#include "Corvale/cloud-review/ReviewSyncCoordinator.h"
#include "Corvale/cloud-review/ReviewSyncStateStore.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewSyncMutation.h"
#include "Platform/CancellationToken.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/Uuid.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

class ReviewSyncRun;

// Two-way sync of the archived reviews of one backend account between the
// user's computers: the per-account on/off preference, the queue of local
// changes kept in the sealed sync state, and the sync run, of which at most
// one is in progress per model (the application has one, `shared()`).
//
// GUI thread only. The state file is read and written on the storage
// executor; every operation shows its outcome only in the observed values,
// never throws, and the one status sentence for the account page is
// `message`. Observed values notify only on a real change.
class ReviewSyncModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool resyncRequested READ resyncRequested NOTIFY resyncRequestedChanged)
    Q_PROPERTY(bool hasActiveTask READ hasActiveTask NOTIFY activeTaskChanged)
    Q_PROPERTY(qint64 preferenceRevision READ preferenceRevision NOTIFY preferenceRevisionChanged)

public:
    using Date = Platform::Clock::TimePoint;
    using Coordinator = std::weak_ptr<ReviewSyncCoordinator>;
    // Counts a dismissal reason against the issue type's feedback weights.
    using FeedbackRecorder = std::function<void(IssueFeedback, IssueType)>;

    static const QString syncingMessage;
    static const QString completedMessage;
    static const QString turnedOffMessage;
    static const QString queueFailedMessage;
    static const QString deleteQueueFailedMessage;
    static const QString signInExpiredMessage;
    static const QString syncClosedMessage;
    static const QString deferredMessage;

    // `account`, `storage`, `store` and `clock` must outlive the model. The
    // reviews and the sync state are kept by `store`, whose work runs on
    // `storage`. The preference lives in `preferences`; reasons from other
    // computers go to `feedback`.
    ReviewSyncModel(const ReviewSyncAccount& account, Platform::qt::Executor& storage, const SecureSessionStore& store,
        Platform::Defaults preferences, FeedbackStore feedback,
        const Platform::Clock& clock = Platform::SystemClock::shared(), QObject* parent = nullptr);
    ~ReviewSyncModel() override;

    // How a dismissal reason from another computer is counted here; by
    // default in `feedback`. GUI thread.
    FeedbackRecorder recordFeedback;

    // ---- Observed values ----
    // A run is in progress.
    bool syncing() const noexcept { return syncing_; }
    // When the last run of this launch completed; notifies lastSyncedAtChanged.
    std::optional<Date> lastSyncedAt() const noexcept { return lastSyncedAt_; }
    const QString& message() const noexcept { return message_; }
    // A start came while a run was active: it runs once more when it ends.
    bool resyncRequested() const noexcept { return resyncRequested_; }
    // A run task exists, from start() until its closing steps.
    bool hasActiveTask() const noexcept { return activeTask_ != nullptr; }
    // Raised by one on every change of a preference; readers of enabled()
    // re-read when it changes.
    qint64 preferenceRevision() const noexcept { return preferenceRevision_; }

    // ---- Preference: "reviewSyncEnabled.<accountID>", off when absent ----
    bool enabled(const QString& accountID) const;
    void setPreference(bool enabled, const QString& accountID);
    // Stores the preference; turning on empties the message and starts a
    // run, turning off cancels the run and says so.
    void setEnabled(bool enabled, const QString& accountID, Coordinator coordinator);

    // Starts a run on the next turn of the event loop, or asks the active one
    // for one more run after it. Does nothing unless sync is on for the
    // account, the backend confirmed that account, the server has sync open
    // for it and it owns the local data.
    void start(const QString& accountID, Coordinator coordinator);

    // Queues one local change and, once it is stored, starts a run. Does
    // nothing when the change may not be queued (ReviewSyncQueuePolicy).
    // Returns at once; the write is handed to the storage executor before it
    // returns, so changes are stored in the order they were queued. A store
    // failure becomes the message.
    void enqueue(ReviewSyncMutation mutation, const QString& accountID, Coordinator coordinator);

    // Queues the deletion of reviews deleted here: a "delete" after their
    // queued changes for reviews the server has, and for the others the
    // removal of every queued change. Starts no run. Returns at once, as
    // enqueue() does.
    void enqueueDeletion(std::vector<Platform::Uuid> reviewIDs, const QString& accountID);

    // "上次同步 " and the stored last sync time in the locale's short date and
    // time; none when the state cannot be read or holds no time.
    QCoro::Task<std::optional<QString>> lastSyncLabel(QString accountID);

    // For a reset of the local data: cancels the run and forgets the last
    // sync and any re-run. The preference stays.
    void stopForLocalReset();
    // For a closed account: cancels the run, forgets any re-run and the
    // account's preference.
    void accountClosed(const QString& accountID);

Q_SIGNALS:
    void syncingChanged();
    void lastSyncedAtChanged();
    void messageChanged();
    void resyncRequestedChanged();
    void activeTaskChanged();
    void preferenceRevisionChanged();

private:
    friend class ReviewSyncRun;
    friend struct ReviewSyncModelTestAccess;

    static std::string preferenceKey(const QString& accountID);

    void setSyncing(bool syncing);
    void setLastSyncedAt(std::optional<Date> date);
    void setMessage(const QString& message);
    void setResyncRequested(bool requested);
    void setActiveTask(std::shared_ptr<Platform::CancellationSource> task);
    void raisePreferenceRevision();
    void cancelActiveTask();

    bool mayQueue(const QString& accountID) const;
    // The work of enqueue() and enqueueDeletion(); never throw.
    QCoro::Task<> enqueueTask(ReviewSyncMutation mutation, QString accountID, Coordinator coordinator);
    QCoro::Task<> enqueueDeletionTask(std::vector<Platform::Uuid> reviewIDs, QString accountID);
    void launch(QString accountID, Coordinator coordinator, std::shared_ptr<Platform::CancellationSource> task);
    QCoro::Task<> run(QString accountID, Coordinator coordinator, Platform::CancellationToken cancellation);
    void report(std::exception_ptr failure);
    // The sentence and diagnostic of a sync that could not complete.
    void defer();
    void closeRun(const QString& accountID, const Coordinator& coordinator);

    const ReviewSyncAccount& account_;
    ReviewSyncStateStore stateStore_;
    Platform::Defaults preferences_;
    const Platform::Clock& clock_;

    bool syncing_ = false;
    std::optional<Date> lastSyncedAt_;
    QString message_;
    bool resyncRequested_ = false;
    std::shared_ptr<Platform::CancellationSource> activeTask_;
    qint64 preferenceRevision_ = 0;

    // Reviews whose deletion was queued since the current run loaded its
    // copy of the state: the run's copy may still hold their changes.
    std::set<Platform::Uuid> deletedSinceRunLoaded_;
    // Writes of the queue handed to the storage executor: a run that sees
    // none since its own last save knows the stored state without reading it.
    std::uint64_t queueWrites_ = 0;
};

} // namespace Corvale
