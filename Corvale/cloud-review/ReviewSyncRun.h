#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendSyncEvent.h"
#include "Corvale/backend/BackendSyncPage.h"
#include "Corvale/cloud-review/ReviewSyncMerge.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/cloud-review/ReviewSyncPageStorage.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Platform/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

// One sync run of a ReviewSyncModel for one account: push the queue, pull
// the feed page by page, queue what the server lacks, push again, and tell
// the coordinator to reload. Lives in the model's run task; it reaches the
// model through a guarded pointer, so a model destroyed while the run waits
// ends the run (as cancelled) without being touched.
//
// The run works on its own copy of the sync state and saves it, always
// combined with what was queued meanwhile (ReviewSyncMerge). Every save
// seals the whole state and flushes it to disk, so progress that a crash may
// lose at no cost but a repeat is saved in batches:
// - sent changes every `sentChangesPerSave`, and pages every `pagesPerSave`.
//   Lost on a crash, the changes are sent again under the same mutation ids,
//   which the server answers as repeats, in the order they were queued; the
//   pages are fetched and applied again from the saved cursor, which never
//   runs ahead of the archives (they are written as each event is applied)
//   and repeats each edit to the same result;
// - saved at once: a sent "create" and a page that made a review known,
//   since a deletion queued meanwhile reads the stored known reviews to
//   decide whether the server needs a "delete"; a refused or dropped change;
//   the mark of a dismissal reason counted here, which is no repeat;
// - saved before any step that reads the stored state: the end of every
//   push and of the pull, the reconcile step, the end of the run, and on the
//   way out of a failed run, which so keeps all it did up to the failure.
// The local reviews a page of the feed changes are written together, in one
// piece of storage work at the end of the page (ReviewSyncPageStorage), and
// always before the state that accounts for them is saved.
// Changes and deletions queued by the user are never batched: they are
// saved before enqueue() returns, and every save of the run keeps them.
//
// The deleted reviews do not grow with every deletion: a review's id leaves
// them once a page the run has passed shows its deletion, and its known id
// then keeps a "create" of it from the feed from restoring it (see
// ReviewSyncMerge).
class ReviewSyncRun {
public:
    // Changes in one feed page, at most.
    static constexpr std::size_t maximumPageChanges = 5;
    // The page of a run that still says hasMore at this count fails the run.
    static constexpr int maximumPagesWithMore = 100;
    // Progress saved in batches of this many sent changes or pages.
    static constexpr int sentChangesPerSave = 25;
    static constexpr int pagesPerSave = 8;

    ReviewSyncRun(QPointer<ReviewSyncModel> model, QString accountID, ReviewSyncModel::Coordinator coordinator,
        Platform::CancellationToken cancellation);

    // Everything after the model marked itself syncing. On success the model
    // shows the outcome; any failure is thrown for the model to word.
    QCoro::Task<> perform();

private:
    // The model, or CancellationError when it has gone.
    ReviewSyncModel& model() const;
    ReviewSyncLocalState& state() { return *state_; }
    // Fails with CancellationError unless the run may still act for its
    // account: not cancelled, sync on, the account confirmed and owning the
    // local data.
    void checkOwner() const;
    bool deletedHere(const Platform::Uuid& reviewID) const;
    // Whether the state file still holds `stored_`: the queue has not been
    // written since the run last loaded or saved it.
    bool storedUnchanged() const;
    // Saves the working copy with `merge` and every batched step before it.
    QCoro::Task<> persist(ReviewSyncMerge merge);
    // Leaves a step to be saved with a later one.
    void batch(ReviewSyncMerge merge);
    // Saves the batched steps, if any.
    QCoro::Task<> saveBatched();
    // On the way out of a failed run: saves what the run did up to the
    // failure, unless the run may no longer act for the account. A failing
    // save is dropped; the run's own failure is what the user is told.
    QCoro::Task<> saveBatchedAfterFailure();

    // ---- Push (ReviewSyncRun.cpp) ----
    QCoro::Task<> sendPending();
    QCoro::Task<> dropEditsOfDeletedReviews();
    // The next change that can go: the first "create", else the first change
    // of a review the server has. Changes of other reviews wait for their
    // review's "create" and keep their order.
    std::optional<std::size_t> nextSendable() const;
    QCoro::Task<> send(ReviewSyncMutation mutation);
    QCoro::Task<> recordSent(ReviewSyncMutation mutation);
    // Queues a "delete" for a review the server has when it was deleted here
    // and none is queued yet; answers whether it did.
    bool followDeletionToServer(const Platform::Uuid& reviewID);
    QCoro::Task<> dropRefused(ReviewSyncMutation mutation);
    void removeQueued(const QString& mutationID);

    // ---- Pull (ReviewSyncRunFeed.cpp) ----

    // What one event of a page does to the local reviews.
    struct PageStep {
        enum class Kind { keepCopy, remove, edit };
        Kind kind;
        BackendSyncEvent event;
        // The event's dismissal reason was counted here before.
        bool feedbackAppliedHere = false;
    };
    // The events of a page as checked and entered in the working state, and
    // what is left for the storage work.
    struct PagePlan {
        std::vector<PageStep> steps;
        // Reviews the page creates here: known once their copies are saved.
        std::set<Platform::Uuid> creations;
        // The working state must be saved with the page, not batched.
        bool saveAtOnce = false;
    };
    struct PageOutcome;

    QCoro::Task<> pull();
    QCoro::Task<> applyPage(BackendSyncPage page);
    void planEvent(BackendSyncEvent event, PagePlan& plan);
    void planCreation(BackendSyncEvent event, PagePlan& plan);
    void planDeletion(BackendSyncEvent event, PagePlan& plan);
    // The page's storage work, in one piece on the storage executor.
    QCoro::Task<PageOutcome> carryOut(std::vector<PageStep> steps);
    static ReviewSyncPageStorage::EditOutcome carryOutStep(ReviewSyncPageStorage& page, const PageStep& step);
    // Counts the dismissal reasons the page's edits brought and marks them
    // in the working state; answers whether it marked any.
    bool countFeedback(const PagePlan& plan, const PageOutcome& outcome);

    // ---- Reconcile and finish (ReviewSyncRun.cpp) ----
    QCoro::Task<> reconcile();
    // Removes the changes of reviews that are neither on the server, nor
    // among `reviews` (the local ones), nor have a "create" queued; answers
    // their ids.
    std::set<QString> dropOrphanedChanges(const std::vector<ReviewArchive>& reviews);
    QCoro::Task<> finish();

    QPointer<ReviewSyncModel> model_;
    QString accountID_;
    ReviewSyncModel::Coordinator coordinator_;
    Platform::CancellationToken cancellation_;
    std::unique_ptr<BackendClient> client_;
    std::optional<ReviewSyncLocalState> state_;
    // What the run last loaded or saved, and the model's count of queue
    // writes when it did.
    std::optional<ReviewSyncLocalState> stored_;
    std::uint64_t storedAfterQueueWrites_ = 0;
    // Reviews whose deletion the page being applied has shown.
    std::set<Platform::Uuid> pageDeletions_;
    // Steps done on the working copy but not saved yet, and their count.
    ReviewSyncMerge batched_;
    bool hasBatched_ = false;
    int batchedSends_ = 0;
    int batchedPages_ = 0;
};

} // namespace Corvale
