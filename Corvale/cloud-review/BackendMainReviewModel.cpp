/*
 * Drives the signed-in account's cloud review for the GUI: the model holds the client and runner,
 * a copy of the account's journal and the sentence shown to the user. Most operations go through
 * perform(), which sets busy and runs performSteps(): read, then the operation or a pending stop,
 * read again, then a stop that came in meanwhile. It turns the result or failure into one
 * sentence, while inspect() and prepare() use readThenSettleStop(). stopRequested_ carries a stop
 * from act() to whichever step can send it, and lifetime_'s token, cancelled by the destructor,
 * rides on every runner call.
 */
#include "Corvale/cloud-review/BackendMainReviewModel.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/cloud-review/BackendReviewFileStore.h"
#include "Corvale/cloud-review/BackendReviewStatusSentences.h"
#include "Corvale/cloud-review/BackendWorkflowError.h"
#include "Corvale/cloud-review/CloudReviewLog.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"

#include <QPointer>

namespace Corvale {

// Arguments of awaited calls are built as named values first: g++ 12 may
// destroy a temporary made inside a co_await expression twice.

using Sentences = BackendReviewStatusSentences;

namespace {

// Storage given by the caller wins. Otherwise a journal file store is built only when both a
// storage executor and a journal keychain were supplied, on the client's environment and reading
// time from `clock`.
std::shared_ptr<BackendReviewStorage> journalStorage(std::shared_ptr<BackendReviewStorage> given,
    const BackendClient& client, const BackendReviewRunner::Options& options, const Platform::Clock& clock)
{
    if (given) {
        return given;
    }
    if (!options.storageExecutor || !options.journalKeychain) {
        return nullptr;
    }
    return std::make_shared<BackendReviewFileStore>(*options.storageExecutor, options.journalKeychain, std::nullopt,
        std::nullopt, client.environment(), [&clock] { return clock.now(); });
}

bool isSucceededWithResult(const BackendReviewTask& task)
{
    return task.state == QLatin1String("succeeded") && task.result.has_value();
}

[[noreturn]] void throwCancelled()
{
    throw Platform::CancellationError();
}

// Every coroutine of the model checks this after each co_await: the model
// may have been destroyed meanwhile.
using Alive = QPointer<BackendMainReviewModel>;

void throwIfGone(const Alive& self)
{
    if (!self) {
        throwCancelled();
    }
}

} // namespace

// clock_ is bound before the early return, so even a model without client or runner has a clock
// for waitingForRateLimit().
BackendMainReviewModel::BackendMainReviewModel(std::shared_ptr<BackendClient> client,
    std::shared_ptr<BackendReviewStorage> storage, BackendReviewRunner::Options options, QObject* parent)
    : QObject(parent)
    , clock_(options.clock ? *options.clock : Platform::SystemClock::shared())
{
    if (!client || client->environment().kind() != BackendEnvironment::Kind::production) {
        return;
    }
    client_ = std::move(client);
    std::shared_ptr<BackendReviewStorage> journals = journalStorage(std::move(storage), *client_, options, clock_);
    try {
        // If the runner cannot be built, the error is logged and swallowed. client_ is kept, so
        // endpointDescription() still answers, but configured() reads false.
        runner_ = std::make_shared<BackendReviewRunner>(client_, std::move(journals), std::move(options));
    } catch (const std::exception& error) {
        // No runner: cloud review is not configured, the client stays.
        qCWarning(cloudReviewLog) << "cloud review is unavailable:" << error.what();
        runner_.reset();
    }
}

BackendMainReviewModel::~BackendMainReviewModel()
{
    // Ends runner calls carrying the token; suspended coroutines find their QPointer null on
    // resuming and leave without touching the model.
    lifetime_.cancel();
}

std::unique_ptr<BackendMainReviewModel> BackendMainReviewModel::live(AppExecutors& executors,
    std::shared_ptr<Platform::keychain::SecretStore> keychain, AsyncSecureSessionStore& reviewStore,
    BackendAccount& account, QObject* parent)
{
    BackendReviewRunner::Options options;
    options.storageExecutor = &executors.storage;
    // The keychain is copied into the options before it is moved into the client, so the journal
    // store and the session share it.
    options.journalKeychain = keychain;
    options.reviewStore = &reviewStore;
    std::shared_ptr<BackendClient> client = configuredClient(executors.io, std::move(keychain));
    if (client) {
        client->reportClosedAccountsTo(&account);
    }
    // No storage is passed, so journalStorage() builds the file store from these options.
    return std::make_unique<BackendMainReviewModel>(std::move(client), nullptr, std::move(options), parent);
}

std::shared_ptr<BackendClient> BackendMainReviewModel::configuredClient(
    Platform::qt::Executor& io, std::shared_ptr<Platform::keychain::SecretStore> keychain)
{
    try {
        // Reading the configured environment may throw; any std::exception is logged and yields no
        // client, as a non-production environment does.
        const BackendEnvironment environment = BackendEnvironment::configured();
        if (environment.kind() != BackendEnvironment::Kind::production) {
            return nullptr;
        }
        return std::make_shared<BackendClient>(io, std::move(keychain), environment);
    } catch (const std::exception& error) {
        qCWarning(cloudReviewLog) << "no backend for cloud review:" << error.what();
        return nullptr;
    }
}

// ---- Derived values ----

bool BackendMainReviewModel::isStaging() const
{
    return client_ && client_->environment().kind() == BackendEnvironment::Kind::staging;
}

std::optional<QString> BackendMainReviewModel::endpointDescription() const
{
    if (!client_) {
        return std::nullopt;
    }
    return client_->environment().baseURL() + QStringLiteral("/v1/reviews");
}

bool BackendMainReviewModel::needsResolution() const
{
    if (!journal_.pending) {
        return false;
    }
    const auto& task = journal_.pending->task;
    // Example: a task that succeeded with a result but has no importedArchiveID still needs
    // resolution. A terminal task without such a result, or one already imported, does not, and no
    // task yet counts as unresolved.
    return !task || !task->isTerminal() || (isSucceededWithResult(*task) && !journal_.pending->importedArchiveID);
}

bool BackendMainReviewModel::canRetry() const
{
    return journal_.pending && !journal_.pending->task && !journal_.pending->cancellationRequested;
}

bool BackendMainReviewModel::canCancel() const
{
    if (!journal_.pending || journal_.pending->cancellationRequested) {
        return false;
    }
    const auto& task = journal_.pending->task;
    return !task || !task->isTerminal();
}

bool BackendMainReviewModel::holdsImportableResult() const
{
    const auto& pending = journal_.pending;
    return pending && pending->task && isSucceededWithResult(*pending->task) && !pending->importedArchiveID
        && pending->origin;
}

bool BackendMainReviewModel::waitingForRateLimit() const
{
    // retryAfter_ starts at TimePoint::min(), so there is no wait until report() sets one.
    return clock_.now() < retryAfter_;
}

// ---- Setters ----

void BackendMainReviewModel::setJournal(BackendReviewJournal journal)
{
    // No equality check, so every write notifies, even of an identical journal.
    journal_ = std::move(journal);
    Q_EMIT journalChanged();
}

void BackendMainReviewModel::setAccountID(std::optional<QString> accountID)
{
    if (accountID_ == accountID) {
        return;
    }
    accountID_ = std::move(accountID);
    Q_EMIT accountIDChanged();
}

void BackendMainReviewModel::setBusy(bool busy)
{
    if (busy_ == busy) {
        return;
    }
    busy_ = busy;
    Q_EMIT busyChanged(busy_);
}

void BackendMainReviewModel::setMessage(const QString& message)
{
    if (message_ == message) {
        return;
    }
    message_ = message;
    Q_EMIT messageChanged(message_);
}

void BackendMainReviewModel::setRetryAfter(TimePoint retryAfter)
{
    if (retryAfter_ == retryAfter) {
        return;
    }
    retryAfter_ = retryAfter;
    Q_EMIT retryAfterChanged();
}

void BackendMainReviewModel::report(const std::exception_ptr& error)
{
    qCWarning(cloudReviewLog).noquote() << "cloud review failed:"
                                        << QString::fromStdString(Platform::describeException(error));
    // canRetry() lets the sentence depend on whether a retry is open. Example: waitSeconds of 30
    // moves retryAfter_ to now + 30 s, and perform(), prepare() and checkAfterNetworkRecovery()
    // then return at once until it passes.
    const Sentences::ErrorReport sentence = Sentences::forError(error, canRetry());
    if (sentence.authenticationFailure) {
        ++authenticationFailureCount_;
        Q_EMIT authenticationFailureCountChanged(authenticationFailureCount_);
    }
    if (sentence.waitSeconds) {
        setRetryAfter(clock_.now() + std::chrono::seconds(*sentence.waitSeconds));
    }
    setMessage(sentence.message);
}

// ---- Reading the journal ----

QCoro::Task<> BackendMainReviewModel::read()
{
    if (!client_ || !runner_) {
        throw BackendClientError(BackendClientError::Kind::unavailable);
    }
    const Alive self(this);
    // Local copies of the shared pointers keep client and runner alive across the awaits below,
    // even if the model goes meanwhile.
    const std::shared_ptr<BackendClient> client = client_;
    const std::shared_ptr<BackendReviewRunner> runner = runner_;
    const std::optional<QString> signedIn = co_await client->accountID();
    throwIfGone(self);
    if (signedIn != accountID_) {
        // Nothing of the previous account stays on screen while the new
        // account's journal is read.
        setJournal(BackendReviewJournal());
        setAccountID(signedIn);
        setMessage(QString());
    }
    if (!signedIn) {
        throw BackendClientError(BackendClientError::Kind::signInRequired);
    }
    BackendReviewJournal inspected = co_await runner->inspect(*signedIn);
    throwIfGone(self);
    // Asked again after the journal read. If the account changed while inspecting, the inspected
    // journal is another account's, so it is dropped, the account cleared, and the read ends as
    // cancelled.
    const std::optional<QString> stillSignedIn = co_await client->accountID();
    throwIfGone(self);
    if (stillSignedIn != signedIn) {
        setJournal(BackendReviewJournal());
        setAccountID(std::nullopt);
        throwCancelled();
    }
    setJournal(std::move(inspected));
}

QCoro::Task<> BackendMainReviewModel::readIgnoringFailure()
{
    try {
        co_await read();
    } catch (...) {
        // The first failure is the one to report.
    }
}

QCoro::Task<std::optional<bool>> BackendMainReviewModel::readThenSettleStop()
{
    const Alive self(this);
    // Busy is set here and, on success, left set: inspect() and prepare() clear it themselves.
    setBusy(true);
    setMessage(QString());
    std::exception_ptr failure;
    try {
        co_await read();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        // A failed read also drops a waiting stop, and only this path clears busy.
        stopRequested_ = false;
        report(failure);
        setBusy(false);
        co_return std::nullopt;
    }
    const bool stopped = co_await settleRequestedStop();
    co_return stopped;
}

// ---- Operations ----

QCoro::Task<bool> BackendMainReviewModel::inspect()
{
    if (!runner_ || busy_) {
        co_return false;
    }
    const Alive self(this);
    QCoro::Task<std::optional<bool>> reading = readThenSettleStop();
    const std::optional<bool> stopped = co_await std::move(reading);
    if (!self || !stopped) {
        co_return false;
    }
    // A settled stop keeps its sentence; otherwise the message is cleared when nothing is
    // unresolved.
    if (!*stopped && !needsResolution()) {
        setMessage(QString());
    }
    setBusy(false);
    co_return true;
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::checkOnceOnOpen()
{
    if (!runner_ || busy_ || !accountID_) {
        co_return std::nullopt;
    }
    // The account is marked before needsResolution() is asked, so one whose first open found
    // nothing to resolve is not checked again by this model.
    if (!checkedOnOpenAccounts_.insert(*accountID_).second || !needsResolution()) {
        co_return std::nullopt;
    }
    // A result the journal already holds is imported through the same one-check operation, bound
    // to the pending review's owner.
    if (holdsImportableResult()) {
        co_return co_await importSavedResultIfNeeded();
    }
    Operation check = checkOnceFor(*accountID_);
    co_return co_await perform(std::move(check));
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::importSavedResultIfNeeded()
{
    if (!holdsImportableResult() || accountID_ != journal_.pending->userID) {
        co_return std::nullopt;
    }
    Operation import = checkOnceFor(journal_.pending->userID);
    co_return co_await perform(std::move(import));
}

BackendMainReviewModel::Operation BackendMainReviewModel::checkOnceFor(QString owner)
{
    // `owner` is fixed when the operation is made, while `userID` is the account performSteps()
    // reads just before running it. A sign-in switch in between throws CancellationError, which
    // perform() reports.
    return [this, owner](QString userID) -> QCoro::Task<Outcome> {
        if (userID != owner) {
            throwCancelled();
        }
        // Not a coroutine: the cancellation throws straight out of operation(userID), otherwise
        // the runner's own task is returned for performSteps() to await.
        return runner_->checkOnce(std::move(userID), lifetime_.token());
    };
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::checkAfterNetworkRecovery()
{
    if (!runner_ || busy_ || waitingForRateLimit()) {
        co_return std::nullopt;
    }
    const Alive self(this);
    // inspect() re-reads first and answers false while busy or after a failed read; only an
    // unresolved review goes on to perform().
    const bool read = co_await inspect();
    if (!self || !read || !needsResolution()) {
        co_return std::nullopt;
    }
    // Unlike checkOnceFor(), no owner is fixed: whoever is signed in when performSteps() runs is
    // checked.
    Operation check = [this](QString userID) { return runner_->checkOnce(std::move(userID), lifetime_.token()); };
    co_return co_await perform(std::move(check));
}

QCoro::Task<bool> BackendMainReviewModel::prepare()
{
    if (!runner_ || busy_ || waitingForRateLimit()) {
        co_return false;
    }
    const Alive self(this);
    QCoro::Task<std::optional<bool>> reading = readThenSettleStop();
    const std::optional<bool> stopped = co_await std::move(reading);
    if (!self || !stopped) {
        co_return false;
    }
    // A stop sent while preparing leaves its own sentence; the caller asks
    // again before submitting.
    if (*stopped) {
        setBusy(false);
        co_return false;
    }
    if (needsResolution()) {
        // An unresolved review blocks a new submission. Going through report() makes it the
        // sentence like any other failure.
        report(std::make_exception_ptr(BackendWorkflowError(BackendWorkflowError::Kind::pendingReview)));
        setBusy(false);
        co_return false;
    }
    setMessage(QString());
    setBusy(false);
    co_return true;
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::submit(
    std::vector<BackendSegment> segments, BackendReviewOrigin origin, bool consent, QString expectedAccountID)
{
    Operation send = [this, segments = std::move(segments), origin = std::move(origin), consent,
                         expectedAccountID = std::move(expectedAccountID)](QString userID) -> QCoro::Task<Outcome> {
        // Sent only for the account the caller saw; a different signed-in account cancels it
        // before anything reaches the runner.
        if (userID != expectedAccountID) {
            throwCancelled();
        }
        return runner_->submit(std::move(userID), segments, consent, origin, lifetime_.token());
    };
    co_return co_await perform(std::move(send));
}

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::act(Action action, bool consent)
{
    // A stop while busy bypasses perform(), which would refuse it, and never touches busy, which
    // the operation under way still owns.
    if (action == Action::cancel && busy_ && accountID_ && runner_) {
        if (!runner_->busy()) {
            // Taken up once the operation under way has left the runner.
            stopRequested_ = true;
            setMessage(Sentences::stopping());
            co_return std::nullopt;
        }
        const Alive self(this);
        std::exception_ptr failure;
        try {
            QString userID = *accountID_;
            // With the runner busy, the stop goes to it directly. A failure is reported and leaves
            // stopRequested_ unset.
            co_await runner_->cancel(std::move(userID), lifetime_.token());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return std::nullopt;
        }
        if (failure) {
            report(failure);
            co_return std::nullopt;
        }
        // The runner reads its flag only while it polls: a stop that reaches
        // it during its outcome step is sent once the run is over.
        stopRequested_ = true;
        setMessage(Sentences::stopping());
        co_return std::nullopt;
    }
    Operation operation;
    // Not busy: every action, the stop included, runs as a normal operation through perform().
    switch (action) {
    case Action::recover:
        operation = [this](QString userID) { return runner_->recover(std::move(userID), lifetime_.token()); };
        break;
    case Action::retry:
        operation
            = [this, consent](QString userID) { return runner_->retry(std::move(userID), consent, lifetime_.token()); };
        break;
    case Action::cancel:
        operation = [this](QString userID) { return cancelOutcome(std::move(userID)); };
        break;
    }
    co_return co_await perform(std::move(operation));
}

QCoro::Task<BackendReviewRunOutcome> BackendMainReviewModel::cancelOutcome(QString userID)
{
    const Alive self(this);
    std::optional<Outcome> answer = co_await runner_->cancel(std::move(userID), lifetime_.token());
    throwIfGone(self);
    // With no answer from the runner, the outcome is built from journal_, which performSteps()
    // read just before this call.
    if (!answer) {
        co_return Outcome::pending(journal_);
    }
    co_return std::move(*answer);
}

// ---- The common wrapper of runner calls ----

QCoro::Task<std::optional<BackendReviewRunOutcome>> BackendMainReviewModel::perform(Operation operation)
{
    // These checks cover every caller, including submit(), which checks nothing itself.
    if (!runner_ || busy_ || waitingForRateLimit()) {
        co_return std::nullopt;
    }
    const Alive self(this);
    setBusy(true);
    // A stop flagged before this operation began is dropped; only one arriving while it runs is
    // acted on.
    stopRequested_ = false;
    setMessage(Sentences::checking());
    std::exception_ptr failure;
    std::optional<Outcome> outcome;
    std::optional<QString> operationUserID;
    try {
        // operationUserID lives in this frame, which outlives the awaited task, and is filled once
        // performSteps() knows the account.
        outcome = co_await performSteps(std::move(operation), operationUserID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        // Re-read first, so the check below compares the operation's account with the one signed
        // in now, and the display shows the backend's state.
        co_await readIgnoringFailure();
        if (!self) {
            co_return std::nullopt;
        }
        // A step that failed because another account signed in under it
        // (signInRequired from the workflow's check, say) is no reason to
        // ask for a sign-in. Signed out, the failure stands: a revoked
        // session (401) removes the credential.
        if (operationUserID && accountID_ && accountID_ != operationUserID) {
            failure = std::make_exception_ptr(Platform::CancellationError());
        }
        report(failure);
        setBusy(false);
        co_return std::nullopt;
    }
    setMessage(Sentences::forOutcome(*outcome));
    setBusy(false);
    co_return outcome;
}

QCoro::Task<BackendReviewRunOutcome> BackendMainReviewModel::performSteps(
    Operation operation, std::optional<QString>& operationUserID)
{
    const Alive self(this);
    // The operation runs for whoever is signed in after this read, not for the account the caller
    // last saw.
    co_await read();
    throwIfGone(self);
    if (!accountID_) {
        throw BackendClientError(BackendClientError::Kind::signInRequired);
    }
    const QString userID = *accountID_;
    operationUserID = userID;
    std::optional<Outcome> outcome;
    // A stop flagged while no runner call was under way is sent instead, and the operation itself
    // is not run; no answer gives an empty outcome.
    if (stopRequested_) {
        stopRequested_ = false;
        std::optional<Outcome> answer = co_await runner_->cancel(userID, lifetime_.token());
        throwIfGone(self);
        outcome = answer ? std::move(*answer) : Outcome::empty();
    } else {
        outcome = co_await operation(userID);
        throwIfGone(self);
    }
    // Read again so the journal shows what the operation left. If another account signed in
    // meanwhile, the outcome is not theirs and the call ends as cancelled.
    co_await read();
    throwIfGone(self);
    if (accountID_ != userID) {
        throwCancelled();
    }
    // A stop that arrived during the operation is sent now that the operation has left the runner.
    if (stopRequested_) {
        stopRequested_ = false;
        // Sent unless the run already sent it or the task has ended.
        if (canCancel()) {
            Outcome fallback = Outcome::pending(journal_);
            outcome = co_await stopNow(userID, std::move(fallback));
        }
    }
    // Both branches above assign `outcome`, so it holds a value here.
    co_return std::move(*outcome);
}

QCoro::Task<BackendReviewRunOutcome> BackendMainReviewModel::stopNow(QString userID, Outcome fallback)
{
    const Alive self(this);
    // The fallback, built from the journal before the stop, is used only when the runner gives no
    // answer. The read afterwards updates the display and checks the account.
    std::optional<Outcome> answer = co_await runner_->cancel(userID, lifetime_.token());
    throwIfGone(self);
    co_await read();
    throwIfGone(self);
    if (accountID_ != userID) {
        throwCancelled();
    }
    if (!answer) {
        co_return fallback;
    }
    co_return std::move(*answer);
}

QCoro::Task<bool> BackendMainReviewModel::settleRequestedStop()
{
    if (!stopRequested_) {
        co_return false;
    }
    // Cleared first, so a requested stop is tried at most once; with no signed-in account it is
    // dropped and false returned.
    stopRequested_ = false;
    if (!accountID_) {
        co_return false;
    }
    const Alive self(this);
    QString userID = *accountID_;
    Outcome fallback = Outcome::pending(journal_);
    std::exception_ptr failure;
    std::optional<Outcome> outcome;
    try {
        outcome = co_await stopNow(std::move(userID), std::move(fallback));
    } catch (...) {
        failure = std::current_exception();
    }
    // From here true is returned even when the model is gone or the stop failed: a stop was
    // attempted, and its failure, if any, becomes the sentence.
    if (!self) {
        co_return true;
    }
    if (failure) {
        co_await readIgnoringFailure();
        if (!self) {
            co_return true;
        }
        report(failure);
        co_return true;
    }
    setMessage(Sentences::forOutcome(*outcome));
    co_return true;
}

} // namespace Corvale
