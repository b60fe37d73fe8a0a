#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/cloud-review/BackendReviewJournal.h"
#include "Corvale/cloud-review/BackendReviewOrigin.h"
#include "Corvale/cloud-review/BackendReviewRunOutcome.h"
#include "Corvale/cloud-review/BackendReviewRunner.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Platform/CancellationToken.h"
#include "Platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Corvale {

class AsyncSecureSessionStore;
class BackendAccount;

struct AppExecutors;

// The one object through which the screens and the workday coordinator
// drive the signed-in account's cloud review: it owns the client and the
// runner, mirrors the account's journal for display, turns every result
// into exactly one status sentence (`message`), counts sign-in failures and
// holds off every runner call during a rate-limit wait.
//
// One operation at a time: every operation but a stop returns at once
// (false or none, message untouched) while `busy`. A stop while busy goes
// straight to a polling runner, or is sent once the operation under way has
// left the runner, so a stop is never shown as under way without being sent.
// No operation throws: failures become `message`.
//
// GUI thread only. The model may be destroyed while its tasks run: they
// then end soon (a pause at once, a request once it is answered) without
// touching it, answering false or none. Observed values notify only on a
// real change, except `journal` (every write) and
// `authenticationFailureCount` (every increase).
class BackendMainReviewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int authenticationFailureCount READ authenticationFailureCount NOTIFY authenticationFailureCountChanged)
    Q_PROPERTY(bool configured READ configured CONSTANT)
    Q_PROPERTY(bool needsResolution READ needsResolution NOTIFY journalChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY journalChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY journalChanged)

public:
    using TimePoint = Platform::Clock::TimePoint;
    using Outcome = BackendReviewRunOutcome;

    enum class Action {
        recover,
        retry,
        cancel,
    };

    // Without a client, or with one for another backend than production, the
    // model has neither client nor runner and every operation does nothing.
    // Without storage, the journal file store of the client's backend on
    // `options.storageExecutor`, its key in `options.journalKeychain`;
    // without either, no runner. The options also reach the runner.
    BackendMainReviewModel(std::shared_ptr<BackendClient> client, std::shared_ptr<BackendReviewStorage> storage,
        BackendReviewRunner::Options options, QObject* parent = nullptr);
    ~BackendMainReviewModel() override;

    // The application's model: the configured production backend (none
    // otherwise), the default journal store, sleep and import; blocking work
    // on the application's executors, the session and the journal key in
    // `keychain` (not null).
    // Its cloud reviews are imported into `reviewStore`, and a closed
    // account reported by the backend is cleaned up through `account`.
    static std::unique_ptr<BackendMainReviewModel> live(AppExecutors& executors,
        std::shared_ptr<Platform::keychain::SecretStore> keychain, AsyncSecureSessionStore& reviewStore,
        BackendAccount& account, QObject* parent = nullptr);
    // A client for the configured backend when it is production, its session
    // in `keychain`; none when none is configured or the client cannot be
    // made.
    static std::shared_ptr<BackendClient> configuredClient(
        Platform::qt::Executor& io, std::shared_ptr<Platform::keychain::SecretStore> keychain);

    // ---- Observed values ----
    const BackendReviewJournal& journal() const noexcept { return journal_; }
    const std::optional<QString>& accountID() const noexcept { return accountID_; }
    bool busy() const noexcept { return busy_; }
    const QString& message() const noexcept { return message_; }
    // No runner call starts before this instant.
    TimePoint retryAfter() const noexcept { return retryAfter_; }
    int authenticationFailureCount() const noexcept { return authenticationFailureCount_; }

    // ---- Derived values ----
    bool configured() const noexcept { return runner_ != nullptr; }
    bool isStaging() const;
    // The reviews endpoint of the client's backend; none without a client.
    std::optional<QString> endpointDescription() const;
    // A pending review whose task is unknown, still running, or succeeded
    // with a result not yet in the archive.
    bool needsResolution() const;
    // The backend has named no task yet and no stop was asked for.
    bool canRetry() const;
    bool canCancel() const;

    const BackendReviewRunner* runner() const noexcept { return runner_.get(); }

    // ---- Operations ----
    // Re-reads the signed-in account's journal; true when the read worked.
    QCoro::Task<bool> inspect();
    // Once per account in this model's life: looks once at an unresolved
    // review, or imports a result the journal already holds.
    QCoro::Task<std::optional<Outcome>> checkOnceOnOpen();
    QCoro::Task<std::optional<Outcome>> importSavedResultIfNeeded();
    // After connectivity returns: re-reads and checks once what is open.
    QCoro::Task<std::optional<Outcome>> checkAfterNetworkRecovery();
    // Before a new submission: true when nothing is unresolved.
    QCoro::Task<bool> prepare();
    QCoro::Task<std::optional<Outcome>> submit(
        std::vector<BackendSegment> segments, BackendReviewOrigin origin, bool consent, QString expectedAccountID);
    QCoro::Task<std::optional<Outcome>> act(Action action, bool consent);

Q_SIGNALS:
    void journalChanged();
    void accountIDChanged();
    void busyChanged(bool busy);
    void messageChanged(const QString& message);
    void retryAfterChanged();
    void authenticationFailureCountChanged(int count);

private:
    friend struct BackendMainReviewModelTestAccess;

    using Operation = std::function<QCoro::Task<Outcome>(QString userID)>;

    // Brings accountID and journal in line with the signed-in account.
    QCoro::Task<> read();
    QCoro::Task<> readIgnoringFailure();
    QCoro::Task<std::optional<Outcome>> perform(Operation operation);
    // One check of the run, cancelled when the account signed in by then is
    // not `owner`.
    Operation checkOnceFor(QString owner);
    // `operationUserID` names the account once the operation has one; it
    // must outlive the task.
    QCoro::Task<Outcome> performSteps(Operation operation, std::optional<QString>& operationUserID);
    // Sends a stop for `userID` now and reads the journal it left.
    QCoro::Task<Outcome> stopNow(QString userID, Outcome fallback);
    // A stop that arrived while no runner call was under way, sent now;
    // true when one was (its outcome or failure is then the sentence).
    QCoro::Task<bool> settleRequestedStop();
    // Marks the model busy, reads, then settles a requested stop. Nothing
    // when the read failed (reported, no longer busy) or the model is gone;
    // else what settleRequestedStop() said, still busy.
    QCoro::Task<std::optional<bool>> readThenSettleStop();
    QCoro::Task<Outcome> cancelOutcome(QString userID);
    bool holdsImportableResult() const;
    bool waitingForRateLimit() const;
    void report(const std::exception_ptr& error);

    void setJournal(BackendReviewJournal journal);
    void setAccountID(std::optional<QString> accountID);
    void setBusy(bool busy);
    void setMessage(const QString& message);
    void setRetryAfter(TimePoint retryAfter);

    std::shared_ptr<BackendClient> client_;
    // Shared with its runs, which may outlive the model.
    std::shared_ptr<BackendReviewRunner> runner_;
    // Cancelled when the model goes: ends its runner calls.
    Platform::CancellationSource lifetime_;
    const Platform::Clock& clock_;
    // A stop arrived that the runner may not send itself.
    bool stopRequested_ = false;
    std::set<QString> checkedOnOpenAccounts_;
    BackendReviewJournal journal_;
    std::optional<QString> accountID_;
    bool busy_ = false;
    QString message_;
    TimePoint retryAfter_ = TimePoint::min();
    int authenticationFailureCount_ = 0;
};

} // namespace Corvale
