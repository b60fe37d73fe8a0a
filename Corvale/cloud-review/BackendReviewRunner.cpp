/*
 * Each public entry point wraps its first workflow call in an Operation and hands it to run. run
 * refuses to start while busy, holds a RunScope for the account, runs firstStepAndPolls and then
 * builds the outcome. Polling follows pollDelays until polling is off, nothing is pending, the
 * task is terminal, or the continuous-clock deadline passes. A stop from cancel() travels through
 * cancellationRequested_ and pause_. When a stop is flagged, firstStepAndPolls answers none and
 * run sends cancelPending instead. Before any outcome, the signed-in account must still match. A
 * succeeded result that was not imported before is imported and then acknowledged.
 */
#include "Corvale/cloud-review/BackendReviewRunner.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Platform/qt/Sleep.h"

#include <exception>
#include <stdexcept>
#include <stop_token>

namespace Corvale {

// Arguments of awaited calls are built as named values first: g++ 12 may
// destroy a temporary made inside a co_await expression twice.

class BackendReviewRunner::RunScope {
public:
    RunScope(BackendReviewRunner& runner, const QString& userID)
        : runner_(runner)
    {
        // Resets the stop flag, so a stop flagged during an earlier run cannot end this one.
        runner_.activeUserID_ = userID;
        runner_.cancellationRequested_ = false;
        runner_.setBusy(true);
    }
    // Runs on every exit from run, normal or by exception, so busy is cleared and the account and
    // any pause source are dropped even when a step throws.
    ~RunScope()
    {
        runner_.activeUserID_.reset();
        runner_.pause_.reset();
        runner_.setBusy(false);
    }

    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    BackendReviewRunner& runner_;
};

const std::array<std::chrono::seconds, 12>& BackendReviewRunner::pollDelays()
{
    using std::chrono::seconds;
    // The loop in firstStepAndPolls walks this array in order. The pauses total 95 s, so the 180 s
    // deadline cuts a polling run short only when its requests together take more than 85 s.
    static const std::array<seconds, 12> delays { seconds(2), seconds(3), seconds(5), seconds(5), seconds(10),
        seconds(10), seconds(10), seconds(10), seconds(10), seconds(10), seconds(10), seconds(10) };
    return delays;
}

// continuousClock_ and clock_ are references, so a clock passed through Options must outlive the
// runner.
BackendReviewRunner::BackendReviewRunner(std::shared_ptr<BackendClient> client,
    std::shared_ptr<BackendReviewStorage> storage, Options options, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
    , continuousClock_(options.continuousClock ? *options.continuousClock : Platform::BootTimeClock::shared())
    , clock_(options.clock ? *options.clock : Platform::SystemClock::shared())
{
    if (!client_) {
        throw std::invalid_argument("BackendReviewRunner needs a client");
    }
    // This check runs before the workflow is built, so a non-production client never reaches the
    // storage.
    if (client_->environment().kind() != BackendEnvironment::Kind::production) {
        throw BackendClientError(BackendClientError::Kind::unavailable);
    }
    // With neither option there is nothing to save a succeeded result with. When both are given,
    // the importer wins and the store goes unused.
    if (!options.importer && !options.reviewStore) {
        throw std::invalid_argument("BackendReviewRunner needs an importer or a review store");
    }
    workflow_ = std::make_unique<BackendReviewWorkflow>(client_, std::move(storage), clock_);
    importer_ = options.importer ? std::move(options.importer) : defaultImporter(*options.reviewStore);
    sleep_ = options.sleep ? std::move(options.sleep) : defaultSleep();
}

BackendReviewRunner::~BackendReviewRunner() = default;

BackendReviewRunner::Importer BackendReviewRunner::defaultImporter(AsyncSecureSessionStore& reviewStore)
{
    // The lambda keeps only a reference to reviewStore, so the store must outlive every runner
    // that uses this importer.
    return [&reviewStore](BackendCoachingResult result, BackendReviewImportContext context,
               BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt) {
        return reviewStore.importBackendReview(std::move(result), std::move(context), std::move(environment),
            task.provider, task.localOnly, task.modelLabel(), completedAt, task.analyzedSegmentCount);
    };
}

BackendReviewRunner::Sleep BackendReviewRunner::defaultSleep()
{
    // A timer of the event loop, which stands still while the computer is
    // suspended. That is enough: the deadline is checked on the boot-time
    // clock after every pause, so a pause spanning a suspend ends the run at
    // most one pause past the deadline.
    return [](std::chrono::milliseconds duration, Platform::CancellationToken cancellation) {
        return Platform::qt::sleep(duration, std::move(cancellation));
    };
}

void BackendReviewRunner::setBusy(bool busy)
{
    // Emits only on a real change, so busyChanged fires once per start and once per end of a run.
    if (busy_ == busy) {
        return;
    }
    busy_ = busy;
    Q_EMIT busyChanged(busy_);
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::submit(QString userID, std::vector<BackendSegment> segments,
    bool consent, BackendReviewOrigin origin, Platform::CancellationToken cancellation)
{
    // The lambda copies userID when it is created, before userID is moved into run below. Swapping
    // the two would capture an empty string.
    Operation first = [this, userID, segments = std::move(segments), consent, origin = std::move(origin)] {
        return workflow_->start(userID, segments, consent, origin);
    };
    return run(std::move(userID), true, std::move(first), std::move(cancellation));
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::recover(
    QString userID, Platform::CancellationToken cancellation)
{
    Operation first = [this, userID] { return workflow_->refresh(userID); };
    return run(std::move(userID), true, std::move(first), std::move(cancellation));
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::checkOnce(
    QString userID, Platform::CancellationToken cancellation)
{
    // Same first step as recover, but with poll false, so the loop stops before any pause and the
    // outcome reflects this single refresh.
    Operation first = [this, userID] { return workflow_->refresh(userID); };
    return run(std::move(userID), false, std::move(first), std::move(cancellation));
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::retry(
    QString userID, bool consent, Platform::CancellationToken cancellation)
{
    Operation first = [this, userID, consent] { return workflow_->retry(userID, consent); };
    return run(std::move(userID), true, std::move(first), std::move(cancellation));
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendReviewRunner::cancel(
    QString userID, Platform::CancellationToken cancellation)
{
    // A running account gets no request of its own here. Cancelling pause_ makes the sleep throw,
    // and stopOr drops that error because the flag is already set.
    if (busy_) {
        // RunScope sets activeUserID_ whenever busy_ is true, so another account cannot stop this
        // review.
        if (activeUserID_ != userID) {
            throw BackendClientError(BackendClientError::Kind::signInRequired);
        }
        cancellationRequested_ = true;
        if (pause_) {
            pause_->cancel();
        }
        co_return std::nullopt;
    }
    // When idle, the stop is an ordinary run without polling, and its journal goes through outcome
    // like any other.
    Operation stop = [this, userID] { return cancelPending(userID); };
    co_return co_await run(std::move(userID), false, std::move(stop), std::move(cancellation));
}

QCoro::Task<BackendReviewJournal> BackendReviewRunner::inspect(QString userID)
{
    const std::shared_ptr<BackendReviewRunner> keepAlive = shared_from_this();
    if (busy_) {
        throw BackendWorkflowError(BackendWorkflowError::Kind::busy);
    }
    co_return co_await workflow_->load(std::move(userID));
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::run(
    QString userID, bool poll, Operation operation, Platform::CancellationToken cancellation)
{
    // Every step of the run, the workflow's included, is awaited from this
    // frame, so this keeps all of them on live objects.
    const std::shared_ptr<BackendReviewRunner> keepAlive = shared_from_this();
    // This check comes before RunScope exists, so a refused run leaves the active run's busy flag,
    // account and stop flag untouched.
    if (busy_) {
        throw BackendWorkflowError(BackendWorkflowError::Kind::busy);
    }
    // A token that is already cancelled ends the run before busy is set or any request is sent.
    cancellation.throwIfCancelled();
    const RunScope scope(*this, userID);
    std::optional<BackendReviewJournal> journal
        = co_await firstStepAndPolls(userID, poll, std::move(operation), cancellation);
    // None means a stop was flagged. cancelPending then reloads the journal and sends the
    // cancellation only if the task may still be running.
    if (!journal) {
        journal = co_await cancelPending(userID);
    }
    // Still inside the RunScope, so busy stays true through the sign-in check and any import.
    co_return co_await outcome(std::move(*journal), std::move(userID), std::move(cancellation));
}

QCoro::Task<std::optional<BackendReviewJournal>> BackendReviewRunner::firstStepAndPolls(
    QString userID, bool poll, Operation operation, Platform::CancellationToken cancellation)
{
    // Taken before the first step, so that step's duration counts against the budget.
    const auto deadline = continuousClock_.now() + timeBudget;
    // Once a stop is flagged, an error of a step or of a pause no longer
    // matters: the run sends the stop instead.
    const auto stopOr = [this](std::exception_ptr error) {
        if (!cancellationRequested_) {
            std::rethrow_exception(error);
        }
    };
    BackendReviewJournal journal;
    std::exception_ptr failure;
    try {
        journal = co_await operation();
    } catch (...) {
        // Kept as an exception_ptr so stopOr can decide, outside the handler, whether to rethrow
        // it or drop it in favour of the stop.
        failure = std::current_exception();
    }
    if (failure) {
        stopOr(failure);
        co_return std::nullopt;
    }
    // Each pass checks the stop and the token, tests whether polling should end, pauses, checks
    // again and then refreshes. After twelve pauses the loop ends even if the task still runs,
    // which yields a pending outcome.
    for (const std::chrono::seconds delay : pollDelays()) {
        if (cancellationRequested_) {
            co_return std::nullopt;
        }
        cancellation.throwIfCancelled();
        // With poll false this is true on the first pass, so checkOnce and an idle cancel never
        // pause.
        if (shouldStopPolling(poll, journal, deadline)) {
            break;
        }
        try {
            co_await pause(delay, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        // Cleared after every pause, whether it ended or threw, so cancel() only ever reaches the
        // pause under way.
        pause_.reset();
        if (failure) {
            stopOr(failure);
            co_return std::nullopt;
        }
        // The flag is read before the caller's token. If both are set, the run still sends the
        // stop.
        if (cancellationRequested_) {
            co_return std::nullopt;
        }
        cancellation.throwIfCancelled();
        // A pause that began just before the deadline is not followed by a
        // last request.
        if (continuousClock_.now() >= deadline) {
            break;
        }
        try {
            journal = co_await workflow_->refresh(userID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            stopOr(failure);
            co_return std::nullopt;
        }
    }
    // Honours a stop flagged during the last refresh, or on a path that broke out of the loop.
    if (cancellationRequested_) {
        co_return std::nullopt;
    }
    co_return journal;
}

bool BackendReviewRunner::shouldStopPolling(
    bool poll, const BackendReviewJournal& journal, Platform::ContinuousClock::Instant deadline) const
{
    // For example, a pending review whose task is not yet known keeps polling. A terminal task, or
    // no pending review at all, stops it.
    return !poll || !journal.pending || (journal.pending->task && journal.pending->task->isTerminal())
        || continuousClock_.now() >= deadline;
}

QCoro::Task<> BackendReviewRunner::pause(std::chrono::seconds delay, Platform::CancellationToken cancellation)
{
    // A pause of its own, so that a stop can end the wait without cancelling
    // the run; the caller's cancellation still reaches it.
    pause_ = std::make_shared<Platform::CancellationSource>();
    // This local copy keeps the source alive for the callback even after pause_ is reset by the
    // caller.
    const std::shared_ptr<Platform::CancellationSource> source = pause_;
    // The stop_callback forwards the caller's token to the pause's own source for as long as the
    // pause lasts. If the token is already stopped, the callback runs at construction and the
    // sleep starts cancelled.
    const std::stop_callback forward(cancellation.stopToken(), [source] { source->cancel(); });
    std::chrono::milliseconds duration = delay;
    Platform::CancellationToken token = source->token();
    co_await sleep_(duration, std::move(token));
}

QCoro::Task<BackendReviewJournal> BackendReviewRunner::cancelPending(QString userID)
{
    BackendReviewJournal journal = co_await workflow_->load(userID);
    // Only a pending review whose task is unknown or not terminal gets a cancel request. An absent
    // or ended review is returned as loaded, so a stop after completion sends nothing.
    if (journal.pending && (!journal.pending->task || !journal.pending->task->isTerminal())) {
        co_return co_await workflow_->cancel(std::move(userID));
    }
    co_return journal;
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::outcome(
    BackendReviewJournal journal, QString userID, Platform::CancellationToken cancellation)
{
    // Runs at the end of every run, stops included, so an outcome is never reported while another
    // account, or no account, is signed in.
    const std::optional<QString> signedIn = co_await client_->accountID();
    if (!signedIn || *signedIn != userID) {
        throw BackendClientError(BackendClientError::Kind::signInRequired);
    }
    if (!journal.pending) {
        co_return BackendReviewRunOutcome::empty();
    }
    const BackendPendingReview& pending = *journal.pending;
    if (!pending.task || !pending.task->isTerminal()) {
        co_return BackendReviewRunOutcome::pending(std::move(journal));
    }
    // An id recorded by an earlier acknowledgement takes precedence over the task's state, so the
    // same result is not imported twice.
    if (pending.importedArchiveID) {
        co_return BackendReviewRunOutcome::previouslySaved(*pending.importedArchiveID);
    }
    // A succeeded task without a result is reported as terminal, just like a failed or cancelled
    // one.
    if (pending.task->state != QLatin1String("succeeded") || !pending.task->result) {
        co_return BackendReviewRunOutcome::terminal(*pending.task);
    }
    // importResult takes its own copy because pending is a reference into journal.
    BackendPendingReview succeeded = pending;
    co_return co_await importResult(std::move(succeeded), std::move(userID), std::move(cancellation));
}

QCoro::Task<BackendReviewRunOutcome> BackendReviewRunner::importResult(
    BackendPendingReview pending, QString userID, Platform::CancellationToken cancellation)
{
    // The last check of the caller's token. Once the importer starts, the run goes on to the
    // acknowledgement without checking the token again.
    cancellation.throwIfCancelled();
    BackendCoachingResult result = pending.task->result->coachingResult();
    BackendReviewImportContext context = pending.importContext();
    BackendEnvironment environment = client_->environment();
    // Copied because the importer receives the task and its id is read after the import.
    BackendReviewTask task = *pending.task;
    // The completion date comes from clock_ at import time, not from the task.
    const Platform::json::Date now = clock_.now();
    ReviewArchive archive
        = co_await importer_(std::move(result), std::move(context), std::move(environment), task, now);
    // A failure here leaves the archive saved; the next look imports it again
    // under the same id.
    QString taskID = task.id;
    // Copied so the archive can still be returned in the outcome after the acknowledgement takes
    // its own.
    ReviewArchive acknowledged = archive;
    co_await workflow_->acknowledgeImported(std::move(userID), std::move(taskID), std::move(acknowledged));
    co_return BackendReviewRunOutcome::saved(std::move(archive));
}

} // namespace Corvale
