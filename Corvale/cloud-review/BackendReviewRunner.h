#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/backend/BackendReviewTask.h"
#include "Corvale/backend/BackendSegment.h"
#include "Corvale/cloud-review/BackendReviewJournal.h"
#include "Corvale/cloud-review/BackendReviewOrigin.h"
#include "Corvale/cloud-review/BackendReviewRunOutcome.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/cloud-review/BackendReviewWorkflow.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Platform/CancellationToken.h"
#include "Platform/Clock.h"
#include "Platform/ContinuousClock.h"
#include "Platform/json/Json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::qt {
class Executor;
}

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

class AsyncSecureSessionStore;

// Drives one cloud review of one account from a first step (a submission, a
// resubmission, a look, or a stop) through polling on a fixed schedule within
// a three-minute budget to an outcome; a succeeded result found on the way is
// handed to the archive import once and then acknowledged to the workflow,
// which marks the journal resolved.
//
// It owns its workflow and is its only caller; every backend request and
// journal write goes through it. It retries nothing and waits out no rate
// limit: every error but those it raises itself passes through unchanged.
// One run at a time: another run, or inspect(), fails at once with
// BackendWorkflowError::busy; cancel() for the running account flags a stop
// that the run sends at its next check, cutting a pause short.
//
// GUI thread only. The operations take the calling task's cancellation: a
// cancelled token ends a run with Platform::CancellationError at its next
// check, a pause included. Own it through a std::shared_ptr: a run or an
// inspect() keeps the runner (and its workflow) alive until it ends, so its
// owner may let go of it at any time; cancel the run's token to end it soon.
class BackendReviewRunner final : public QObject, public std::enable_shared_from_this<BackendReviewRunner> {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Saves a succeeded result as an archive: result, import context,
    // environment, task and completion date. Awaited on the GUI thread.
    using Importer
        = std::function<QCoro::Task<ReviewArchive>(BackendCoachingResult result, BackendReviewImportContext context,
            BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt)>;
    // Waits the given time between two polls; ends with CancellationError
    // as soon as the token is cancelled.
    using Sleep
        = std::function<QCoro::Task<>(std::chrono::milliseconds duration, Platform::CancellationToken cancellation)>;

    struct Options {
        // Relaxes nothing: every runner needs a production backend.
        bool allowDebugStaging = false;
        // None: a timer on the GUI thread's event loop.
        Sleep sleep = nullptr;
        // None: the import of `reviewStore`.
        Importer importer = nullptr;
        AsyncSecureSessionStore* reviewStore = nullptr;
        // Where the cloud review's journal is kept, and the keychain that
        // keeps its key; see BackendMainReviewModel.
        Platform::qt::Executor* storageExecutor = nullptr;
        std::shared_ptr<Platform::keychain::SecretStore> journalKeychain = nullptr;
        // None: the boot-time clock (counts suspended time).
        const Platform::ContinuousClock* continuousClock = nullptr;
        // None: the system clock; dates the import and new pending reviews.
        const Platform::Clock* clock = nullptr;
    };

    // 2, 3, 5, 5 s, then 10 s eight times: twelve pauses, 95 s in all.
    static const std::array<std::chrono::seconds, 12>& pollDelays();
    // From the run's start, on the continuous clock.
    static constexpr std::chrono::seconds timeBudget { 180 };

    // Throws BackendClientError::unavailable unless the client talks to a
    // production backend, and std::invalid_argument without an importer or
    // a store for the default one.
    BackendReviewRunner(std::shared_ptr<BackendClient> client, std::shared_ptr<BackendReviewStorage> storage,
        Options options, QObject* parent = nullptr);
    ~BackendReviewRunner() override;

    // A run is in progress.
    bool busy() const noexcept { return busy_; }
    const BackendClient& client() const noexcept { return *client_; }

    // Each starts a run with its first step; all but checkOnce then poll.
    QCoro::Task<BackendReviewRunOutcome> submit(QString userID, std::vector<BackendSegment> segments, bool consent,
        BackendReviewOrigin origin, Platform::CancellationToken cancellation = {});
    QCoro::Task<BackendReviewRunOutcome> recover(QString userID, Platform::CancellationToken cancellation = {});
    QCoro::Task<BackendReviewRunOutcome> checkOnce(QString userID, Platform::CancellationToken cancellation = {});
    QCoro::Task<BackendReviewRunOutcome> retry(
        QString userID, bool consent, Platform::CancellationToken cancellation = {});
    // Idle: a run without polling that sends the stop where it can matter.
    // During a run of the same account: flags the stop, ends the pause and
    // answers none at once; the run then sends it and returns the outcome to
    // its own caller. During another account's run: signInRequired.
    QCoro::Task<std::optional<BackendReviewRunOutcome>> cancel(
        QString userID, Platform::CancellationToken cancellation = {});
    // The journal, read without a run; busy while one is in progress.
    QCoro::Task<BackendReviewJournal> inspect(QString userID);

    static Importer defaultImporter(AsyncSecureSessionStore& reviewStore);
    static Sleep defaultSleep();

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    using Operation = std::function<QCoro::Task<BackendReviewJournal>()>;

    // busy and the account for the lifetime of a run.
    class RunScope;

    QCoro::Task<BackendReviewRunOutcome> run(
        QString userID, bool poll, Operation operation, Platform::CancellationToken cancellation);
    // The first step and the polls; none when the run must finish with a
    // stop instead.
    QCoro::Task<std::optional<BackendReviewJournal>> firstStepAndPolls(
        QString userID, bool poll, Operation operation, Platform::CancellationToken cancellation);
    // Waits one delay of the schedule in a pause that a stop can end.
    QCoro::Task<> pause(std::chrono::seconds delay, Platform::CancellationToken cancellation);
    QCoro::Task<BackendReviewJournal> cancelPending(QString userID);
    QCoro::Task<BackendReviewRunOutcome> outcome(
        BackendReviewJournal journal, QString userID, Platform::CancellationToken cancellation);
    QCoro::Task<BackendReviewRunOutcome> importResult(
        BackendPendingReview pending, QString userID, Platform::CancellationToken cancellation);
    bool shouldStopPolling(
        bool poll, const BackendReviewJournal& journal, Platform::ContinuousClock::Instant deadline) const;
    void setBusy(bool busy);

    std::shared_ptr<BackendClient> client_;
    std::unique_ptr<BackendReviewWorkflow> workflow_;
    Importer importer_;
    Sleep sleep_;
    const Platform::ContinuousClock& continuousClock_;
    const Platform::Clock& clock_;
    // The cancellation of the pause under way; none at any other time.
    std::shared_ptr<Platform::CancellationSource> pause_;
    bool busy_ = false;
    bool cancellationRequested_ = false;
    std::optional<QString> activeUserID_;
};

} // namespace Corvale
