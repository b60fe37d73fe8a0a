#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/cloud-review/BackendReviewJournal.h"
#include "Corvale/cloud-review/BackendReviewOrigin.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/model/ReviewArchive.h"
#include "Platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Corvale {

// Every step of an account's cloud review against the backend, with the
// account's journal kept in step: a new pending review (its key and its exact
// text) is saved before it is submitted, a stop request before it is sent,
// and every task the backend answers with is checked and saved before the
// journal is handed back. A crash, a restart or a lost answer therefore never
// loses a submission, and a resubmission carries the first key and text.
//
// Keeps no journal between calls: each operation loads it, changes its copy,
// saves it when something changed and returns it. The guarded operations
// (start, retry, refresh, cancel, acknowledgeImported) exclude one another:
// a second call fails at once with BackendWorkflowError::busy instead of
// waiting. Errors of the client (BackendClientError, CancellationError) and
// of the storage (BackendWorkflowError::storage) pass through unchanged.
//
// Called and awaited on the GUI thread by the review runner, its only
// caller; client and storage do their blocking work elsewhere.
class BackendReviewWorkflow {
public:
    static constexpr int maximumHistory = 20;
    static constexpr int maximumVisibleIssueLimit = 20;
    static constexpr const char* acceptedProvider = "openai";

    BackendReviewWorkflow(std::shared_ptr<BackendClient> client, std::shared_ptr<BackendReviewStorage> storage,
        const Platform::Clock& clock = Platform::SystemClock::shared());

    BackendReviewWorkflow(const BackendReviewWorkflow&) = delete;
    BackendReviewWorkflow& operator=(const BackendReviewWorkflow&) = delete;

    const BackendClient& client() const noexcept { return *client_; }
    bool busy() const noexcept { return busy_; }

    // The account's journal, after checking it is the signed-in one. Not
    // guarded: it may run while a guarded operation waits.
    QCoro::Task<BackendReviewJournal> load(QString userID);
    // Saves a new pending review under a fresh key, then submits it.
    // pendingReview while an earlier review is unresolved; invalidInput for
    // no segments, no origin or a visible issue limit outside 1...20.
    QCoro::Task<BackendReviewJournal> start(
        QString userID, std::vector<BackendSegment> segments, bool consent, std::optional<BackendReviewOrigin> origin);
    // Sends the pending review again with its own key and text while the
    // backend has named no task; otherwise refreshes it.
    QCoro::Task<BackendReviewJournal> retry(QString userID, bool consent);
    // Asks the backend for the pending review's task, unless it has ended.
    QCoro::Task<BackendReviewJournal> refresh(QString userID);
    // Saves the stop request, then sends it. After a stop, a submission the
    // backend never received ("not found" by its key) is released locally,
    // since nothing could ever resolve it otherwise.
    QCoro::Task<BackendReviewJournal> cancel(QString userID);
    // Marks the pending review resolved once `archive` is confirmed to be the
    // import of its succeeded task; invalidTask otherwise.
    QCoro::Task<> acknowledgeImported(QString userID, QString taskID, ReviewArchive archive);

private:
    // Sets busy for a guarded operation's lifetime; throws busy when set.
    class Guard;

    QCoro::Task<> checkAccount(QString userID);
    QCoro::Task<BackendReviewJournal> refresh(BackendReviewJournal journal, QString userID);
    // The task found by the pending review's key; none when the backend does
    // not know the key of a review the user stopped.
    QCoro::Task<std::optional<BackendReviewTask>> lookUpByKey(BackendPendingReview pending, QString userID);
    QCoro::Task<BackendReviewJournal> releaseStoppedSubmission(BackendReviewJournal journal, QString userID);
    QCoro::Task<BackendReviewTask> submit(BackendPendingReview pending, QString userID);
    QCoro::Task<BackendReviewJournal> update(BackendReviewJournal journal, BackendReviewTask task, QString userID);
    QCoro::Task<BackendReviewJournal> save(BackendReviewJournal journal, QString userID);

    // Throws invalidTask (or the conversion's own error) unless `task` may
    // stand in the journal.
    static void validate(const BackendReviewJournal& journal, const BackendReviewTask& task, const QString& userID);
    static void apply(BackendReviewJournal& journal, const BackendReviewTask& task);
    // Moves the resolved pending review's task into the history; pendingReview
    // while it is unresolved.
    static void retirePending(BackendReviewJournal& journal);
    // invalidTask unless `archive` is the import of the pending review's task.
    void confirmImport(const BackendReviewJournal& journal, const QString& userID, const QString& taskID,
        const ReviewArchive& archive) const;
    static void markImported(BackendReviewJournal& journal, const ReviewArchive& archive);

    std::shared_ptr<BackendClient> client_;
    std::shared_ptr<BackendReviewStorage> storage_;
    const Platform::Clock& clock_;
    bool busy_ = false;
};

} // namespace Corvale
