/*
 * Drives each step of an account's cloud review. Each operation loads the account's journal,
 * checks the signed-in account, and talks to the client. Every task the backend answers with goes
 * through validate and apply, and save writes the journal before it is returned. The guarded
 * operations keep a Guard on busy_ in their coroutine frame, so busy_ stays set across every
 * co_await and a second guarded call fails at once. start retires a resolved pending review into
 * the history before saving a new one. acknowledgeImported confirms an archive against the pending
 * task before it drops the result and text.
 */
#include "Corvale/cloud-review/BackendReviewWorkflow.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Platform/Uuid.h"

#include <stdexcept>

namespace Corvale {

// Arguments of awaited calls are built as named values first: g++ 12 may
// destroy a temporary made inside a co_await expression twice.

namespace {

// The only task states validate accepts; any other state string from the backend makes the task
// invalidTask.
constexpr const char* acceptedStates[] = { "queued", "running", "succeeded", "failed", "cancelled" };

[[noreturn]] void workflowFailure(BackendWorkflowError::Kind kind)
{
    throw BackendWorkflowError(kind);
}

[[noreturn]] void clientFailure(BackendClientError::Kind kind)
{
    throw BackendClientError(kind);
}

// The comparison is exact and case-sensitive: only the lowercase "succeeded" counts.
bool isSucceeded(const BackendReviewTask& task)
{
    return task.state == QLatin1String("succeeded");
}

bool isAcceptedState(const QString& state)
{
    for (const char* accepted : acceptedStates) {
        if (state == QLatin1String(accepted)) {
            return true;
        }
    }
    return false;
}

// Only an HTTP answer with status 404 counts as "not found"; a transport failure or any other
// status does not.
bool isNotFound(const BackendClientError& error)
{
    return error.kind() == BackendClientError::Kind::http && error.status() == 404;
}

} // namespace

// If the constructor throws busy, its destructor never runs, so a refused call never clears the
// flag of the operation already running. A guard that was built clears busy_ when the coroutine
// frame ends, whether by co_return or by an exception.
class BackendReviewWorkflow::Guard {
public:
    explicit Guard(bool& busy)
        : busy_(busy)
    {
        if (busy_) {
            workflowFailure(BackendWorkflowError::Kind::busy);
        }
        busy_ = true;
    }
    ~Guard() { busy_ = false; }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& busy_;
};

BackendReviewWorkflow::BackendReviewWorkflow(
    std::shared_ptr<BackendClient> client, std::shared_ptr<BackendReviewStorage> storage, const Platform::Clock& clock)
    : client_(std::move(client))
    , storage_(std::move(storage))
    , clock_(clock)
{
    // Checked once here, so every other method dereferences client_ and storage_ without a test.
    if (!client_ || !storage_) {
        throw std::invalid_argument("BackendReviewWorkflow needs a client and a journal storage");
    }
}

// Fails with signInRequired both when nobody is signed in and when another account is signed in.
QCoro::Task<> BackendReviewWorkflow::checkAccount(QString userID)
{
    const std::optional<QString> signedIn = co_await client_->accountID();
    if (!signedIn || *signedIn != userID) {
        clientFailure(BackendClientError::Kind::signInRequired);
    }
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::load(QString userID)
{
    co_await checkAccount(userID);
    co_return co_await storage_->load(std::move(userID));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::start(
    QString userID, std::vector<BackendSegment> segments, bool consent, std::optional<BackendReviewOrigin> origin)
{
    // The guard comes first, so a second start fails with busy even before consent or input are
    // checked.
    const Guard guard(busy_);
    if (!consent) {
        clientFailure(BackendClientError::Kind::consentRequired);
    }
    co_await checkAccount(userID);
    // The limit must lie within 1...maximumVisibleIssueLimit: 0 or 21 fails with invalidInput,
    // while 1 and 20 pass.
    if (segments.empty() || !origin || origin->visibleIssueLimit < 1
        || origin->visibleIssueLimit > maximumVisibleIssueLimit) {
        clientFailure(BackendClientError::Kind::invalidInput);
    }
    BackendReviewJournal journal = co_await storage_->load(userID);
    // Throws pendingReview before anything is saved, so the stored journal stays as it was while
    // the earlier review is unresolved; retirePending does not clear pending itself, the
    // assignment below replaces it.
    retirePending(journal);
    // A fresh random key, so a resubmission under this key can be told apart from every earlier
    // review.
    BackendPendingReview pending { userID, QString::fromStdString(Platform::Uuid::random().uuidString()), clock_.now(),
        std::move(segments) };
    pending.origin = std::move(origin);
    journal.pending = pending;
    // Saved before the submission: if its answer is lost or the app stops, the journal still holds
    // the key and text, and retry resends exactly those. If submit throws, the pending review
    // stays saved without a task, which is the case retry resubmits.
    journal = co_await save(std::move(journal), userID);
    BackendReviewTask task = co_await submit(std::move(pending), userID);
    co_return co_await update(std::move(journal), std::move(task), std::move(userID));
}

void BackendReviewWorkflow::retirePending(BackendReviewJournal& journal)
{
    if (!journal.pending) {
        return;
    }
    const BackendPendingReview& pending = *journal.pending;
    // A pending review with no task yet, or with a task still queued or running, blocks a new
    // start.
    if (!pending.task || !pending.task->isTerminal()) {
        workflowFailure(BackendWorkflowError::Kind::pendingReview);
    }
    const BackendReviewTask& task = *pending.task;
    // A succeeded cloud task with a result still blocks until acknowledgeImported has set
    // importedArchiveID. A failed, cancelled, local-only or result-expired task is retired.
    if (isSucceeded(task) && !task.localOnly && task.result && !pending.importedArchiveID) {
        // Its result has not reached the archive yet.
        workflowFailure(BackendWorkflowError::Kind::pendingReview);
    }
    // Newest first, keeping maximumHistory entries: with 20 already stored, the 21st entry, the
    // oldest, is dropped. Only the task is kept, never the segments.
    journal.history.insert(journal.history.begin(), task);
    if (journal.history.size() > static_cast<std::size_t>(maximumHistory)) {
        journal.history.resize(maximumHistory);
    }
}

// Takes the pending review by value so its segments and key can be moved into the client call.
QCoro::Task<BackendReviewTask> BackendReviewWorkflow::submit(BackendPendingReview pending, QString userID)
{
    std::optional<QString> expected = std::move(userID);
    co_return co_await client_->submit(std::move(pending.segments), std::move(pending.key), true, std::move(expected));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::retry(QString userID, bool consent)
{
    const Guard guard(busy_);
    if (!consent) {
        clientFailure(BackendClientError::Kind::consentRequired);
    }
    BackendReviewJournal journal = co_await storage_->load(userID);
    // Nothing to resend without a pending review, and a review the user asked to stop is never
    // resent.
    if (!journal.pending || journal.pending->cancellationRequested) {
        clientFailure(BackendClientError::Kind::invalidInput);
    }
    // Once the backend has named a task, a resubmission would not help, so the task is asked for
    // instead.
    if (journal.pending->task) {
        co_return co_await refresh(std::move(journal), std::move(userID));
    }
    // The text saved at start, never a later edit, under the same key.
    BackendPendingReview pending = *journal.pending;
    BackendReviewTask task = co_await submit(std::move(pending), userID);
    co_return co_await update(std::move(journal), std::move(task), std::move(userID));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::refresh(QString userID)
{
    const Guard guard(busy_);
    BackendReviewJournal journal = co_await storage_->load(userID);
    co_return co_await refresh(std::move(journal), std::move(userID));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::cancel(QString userID)
{
    const Guard guard(busy_);
    BackendReviewJournal journal = co_await storage_->load(userID);
    // A pending review with no task yet can still be stopped, since the backend may have received
    // it.
    if (!journal.pending || (journal.pending->task && journal.pending->task->isTerminal())) {
        clientFailure(BackendClientError::Kind::invalidInput);
    }
    // Saved before the account check and before any request, so the stop
    // survives a crash or a lost answer.
    journal.pending->cancellationRequested = true;
    journal = co_await save(std::move(journal), userID);
    // The private refresh sends the cancellation, because cancellationRequested is now set.
    co_return co_await refresh(std::move(journal), std::move(userID));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::refresh(BackendReviewJournal journal, QString userID)
{
    co_await checkAccount(userID);
    // A pending review whose task has ended comes back as loaded, and nothing is saved.
    if (!journal.pending || (journal.pending->task && journal.pending->task->isTerminal())) {
        co_return journal;
    }
    const BackendPendingReview& pending = *journal.pending;
    std::optional<QString> expected = userID;
    BackendReviewTask answer;
    // No task id yet: the submission's answer never arrived, so the backend is asked by the
    // review's key.
    if (!pending.task) {
        std::optional<BackendReviewTask> found = co_await lookUpByKey(pending, userID);
        // lookUpByKey yields none only for a stopped review whose key the backend answers with
        // 404.
        if (!found) {
            co_return co_await releaseStoppedSubmission(std::move(journal), std::move(userID));
        }
        // A task found already ended is recorded as it is; only a live one gets a cancellation.
        if (pending.cancellationRequested && !found->isTerminal()) {
            QString id = found->id;
            answer = co_await client_->cancelReview(std::move(id), std::move(expected));
        } else {
            answer = std::move(*found);
        }
    } else {
        QString id = pending.task->id;
        // Once a stop is saved, every refresh sends the cancellation again until the task ends, so
        // a lost answer to it is retried.
        if (pending.cancellationRequested) {
            answer = co_await client_->cancelReview(std::move(id), std::move(expected));
        } else {
            answer = co_await client_->reviewByID(std::move(id), std::move(expected));
        }
    }
    co_return co_await update(std::move(journal), std::move(answer), std::move(userID));
}

QCoro::Task<std::optional<BackendReviewTask>> BackendReviewWorkflow::lookUpByKey(
    BackendPendingReview pending, QString userID)
{
    std::optional<QString> expected = std::move(userID);
    try {
        co_return co_await client_->reviewByKey(std::move(pending.key), std::move(expected));
    } catch (const BackendClientError& error) {
        // A 404 for a review the user did not stop is rethrown, so a submission that may still
        // arrive stays pending. Every other error is rethrown as well.
        if (!pending.cancellationRequested || !isNotFound(error)) {
            throw;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::releaseStoppedSubmission(
    BackendReviewJournal journal, QString userID)
{
    // The backend never received it and the user asked to stop it: nothing
    // remains to wait for, import or send. Keeping it would block every
    // later review of the account and keep its text for good. A submission
    // whose answer was lost may still reach the backend after this 404 and
    // run there uncollected; its text was sent with consent all the same.
    journal.pending.reset();
    co_return co_await save(std::move(journal), std::move(userID));
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::update(
    BackendReviewJournal journal, BackendReviewTask task, QString userID)
{
    // The order matters: a task that fails validation throws before the journal is changed or
    // written.
    validate(journal, task, userID);
    apply(journal, task);
    co_return co_await save(std::move(journal), std::move(userID));
}

void BackendReviewWorkflow::validate(
    const BackendReviewJournal& journal, const BackendReviewTask& task, const QString& userID)
{
    const auto invalid = [] { workflowFailure(BackendWorkflowError::Kind::invalidTask); };
    // Refuses a local-only task, a provider other than acceptedProvider, and a local-only result.
    if (task.localOnly || task.provider != QLatin1String(acceptedProvider) || (task.result && task.result->localOnly)) {
        invalid();
    }
    if (!isAcceptedState(task.state)) {
        invalid();
    }
    // Once a task id is recorded, an answer naming another task cannot replace it.
    if (journal.pending && journal.pending->task && journal.pending->task->id != task.id) {
        invalid();
    }
    const bool succeeded = isSucceeded(task);
    // A result only with "succeeded"; resultExpired only for a succeeded task without a result; a
    // succeeded task needs one or the other. Succeeded with both, or failed with resultExpired, is
    // invalid.
    if ((task.result && !succeeded) || (task.resultExpired && (!succeeded || task.result))
        || (succeeded && !task.result && !task.resultExpired)) {
        invalid();
    }
    if (task.result) {
        // A result the archive import would refuse never enters the journal.
        const BackendCoachingResult converted = task.result->coachingResult();
        // Without a pending review the issues are mapped against no segments. Only a throw from
        // the mapping matters; its value is discarded.
        const std::vector<BackendSegment> submitted
            = journal.pending ? journal.pending->segments : std::vector<BackendSegment> {};
        (void)converted.mappedIssues(userID, task.id, submitted);
    }
}

void BackendReviewWorkflow::apply(BackendReviewJournal& journal, const BackendReviewTask& task)
{
    BackendPendingReview* pending = journal.pending ? &*journal.pending : nullptr;
    // Recorded when the task is first seen or its state changes, so repeated refreshes of a
    // running task record it once.
    if (!pending || !pending->task || pending->task->state != task.state) {
        Diagnostics::recordReviewTask(task.id, task.state);
    }
    // A journal without a pending review stores nothing of the task.
    if (!pending) {
        return;
    }
    pending->task = task;
    // A failed or cancelled task, or a succeeded one whose result expired, drops the text at once.
    // A succeeded task with a result keeps it until markImported.
    if (task.isTerminal() && !(isSucceeded(task) && task.result)) {
        // The text stays only while a result may still need it: the import
        // maps each issue's evidence onto it.
        pending->segments.clear();
    }
}

QCoro::Task<BackendReviewJournal> BackendReviewWorkflow::save(BackendReviewJournal journal, QString userID)
{
    // The copy goes to storage, and the caller gets the same journal back. If the storage save
    // throws, nothing is returned.
    BackendReviewJournal saved = journal;
    co_await storage_->save(std::move(saved), std::move(userID));
    co_return journal;
}

QCoro::Task<> BackendReviewWorkflow::acknowledgeImported(QString userID, QString taskID, ReviewArchive archive)
{
    const Guard guard(busy_);
    co_await checkAccount(userID);
    BackendReviewJournal journal = co_await storage_->load(userID);
    // Throws invalidTask before any change, so a refused archive leaves the journal as it was.
    confirmImport(journal, userID, taskID, archive);
    markImported(journal, archive);
    // The pending review stays in the journal with importedArchiveID set, which lets the next
    // start retire it.
    co_await save(std::move(journal), std::move(userID));
}

void BackendReviewWorkflow::confirmImport(const BackendReviewJournal& journal, const QString& userID,
    const QString& taskID, const ReviewArchive& archive) const
{
    const auto invalid = [] { workflowFailure(BackendWorkflowError::Kind::invalidTask); };
    const BackendPendingReview* pending = journal.pending ? &*journal.pending : nullptr;
    // The acknowledged task must be the recorded pending one, succeeded and not local-only.
    if (!pending || !pending->task || pending->task->id != taskID || !isSucceeded(*pending->task)
        || pending->task->localOnly) {
        invalid();
    }
    // invalid() always throws, so the dereference below runs only when the archive has a receipt.
    if (!archive.backendReceipt()) {
        invalid();
    }
    const BackendReviewReceipt& receipt = *archive.backendReceipt();
    // The archive must come from the same session and workday start as the review's origin.
    if (!pending->origin || pending->origin->sessionID != archive.sessionID()
        || pending->origin->startedAt != archive.workdayStartedAt()) {
        invalid();
    }
    const QString& baseURL = client_->environment().baseURL();
    // The receipt must name this account, this task and the client's current base URL, so an
    // archive imported under another backend environment is refused.
    if (receipt.accountID != userID || receipt.taskID != taskID || receipt.environment != baseURL) {
        invalid();
    }
    // markImported resets the result, so a second acknowledgment of the same task fails here with
    // invalidTask.
    if (!pending->task->result) {
        invalid();
    }
    // The digest the archive import wrote, computed the same way.
    const BackendCoachingResult converted = pending->task->result->coachingResult();
    if (BackendReviewImport::resultDigest(converted) != receipt.resultDigest
        || receipt.schemaVersion != converted.schemaVersion) {
        invalid();
    }
    // The archive id is derived from the id version, base URL, account and task, and the archive
    // must carry exactly that id.
    const Platform::Uuid expectedID = BackendCoachingResult::stableID(
        { QString::fromLatin1(BackendReviewImport::archiveIDVersion), baseURL, userID, taskID });
    if (archive.id() != expectedID) {
        invalid();
    }
}

void BackendReviewWorkflow::markImported(BackendReviewJournal& journal, const ReviewArchive& archive)
{
    // Relies on confirmImport having just proved that pending and its task exist.
    BackendPendingReview& pending = *journal.pending;
    pending.importedArchiveID = archive.id();
    pending.segments.clear();
    pending.task->result.reset();
}

} // namespace Corvale
