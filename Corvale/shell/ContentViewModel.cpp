/*
 * Drives the main window by publishing four values: a gate, a route, a recovery alert and a
 * replacement question. It emits changed only when one of them differs. Signals from the account,
 * ownership and workday objects schedule one refresh per event-loop turn. ChangeHandler objects
 * react to single values by opening pages, pausing capture, refreshing ownership, starting sync or
 * resuming an update install. Two shell tasks run the launch sequence and the recovery after a
 * network change, on copies of the services. Answers to the recovery and replacement prompts go
 * through takeAnswer, which hides the prompts while their task runs.
 */
#include "Corvale/shell/ContentViewModel.h"

#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/LocalDataCleanup.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/shell/ContentReadiness.h"
#include "Corvale/shell/NetworkRecovery.h"
#include "Corvale/shell/RecoveryAlert.h"
#include "Corvale/shell/ShellAccount.h"
#include "Corvale/shell/ShellNotifications.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"

#include "Platform/qt/NextTurn.h"
#include "Platform/qt/NotificationCenter.h"

#include <QPointer>
#include <QScopeGuard>

namespace Corvale {

// Each task lambda copies services_, so the static runs never go through this. The launch task is
// keyed by the constant true. The recovery task is keyed by the network recovery generation.
ContentViewModel::ContentViewModel(ContentViewServices services, Qt::ApplicationState scenePhase, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , scenePhase_(scenePhase)
    , launchTask_(
          this, [services = services_](bool, Platform::CancellationToken) { return launch(services); },
          recordShellTaskFailure)
    , recoveryTask_(
          this,
          [services = services_](int generation, Platform::CancellationToken cancellation) {
              return recoverAfterNetworkChange(services, generation, cancellation);
          },
          recordShellTaskFailure)
{
    // Registered before the connections and the first refresh. Each handler reads its starting
    // value now and never reacts to it.
    registerChangeHandlers();
    // Of the posted names, only the open-settings one becomes a signal for the window.
    connect(&services_.notifications, &Platform::qt::NotificationCenter::posted, this, [this](const QString& name) {
        if (name == corvaleOpenSettings) {
            Q_EMIT openSettingsRequested();
        }
    });
    connect(&services_.network, &NetworkRecovery::generationChanged, this,
        [this] { recoveryTask_.keyChanged(services_.network.generation()); });

    WorkdayObjects& workday = services_.workday;
    // Each workday signal that can change the route, alert or question only schedules a refresh,
    // so several in one turn give one refresh.
    for (const auto signal : { &WorkdaySession::workdayStateChanged, &WorkdaySession::isPreparingCaptureChanged,
             &WorkdaySession::isFinalizingCaptureChanged, &WorkdaySession::pendingRecoverySummaryChanged,
             &WorkdaySession::unsavedTranscriptTurnCountChanged, &WorkdaySession::heldSessionReplacementChanged }) {
        connect(&workday.session, signal, this, &ContentViewModel::scheduleRefresh);
    }
    // The outcomes can replace their review model, and a replacement can change the staging flag
    // the route reads.
    connect(&workday.reviewOutcomes, &ReviewOutcomes::backendReviewChanged, this, &ContentViewModel::scheduleRefresh);
    connect(&workday.reviewLibrary, &ReviewLibrary::libraryPageChanged, this, &ContentViewModel::scheduleRefresh);
    connect(&services_.account, &ShellAccount::changed, this, &ContentViewModel::scheduleRefresh);
    connect(&services_.ownership, &LocalDataOwnershipModel::statusChanged, this, &ContentViewModel::scheduleRefresh);
    connect(&services_.ownership, &LocalDataOwnershipModel::ownerChanged, this, &ContentViewModel::scheduleRefresh);
    // Computed at once, so the published state exists before the first signal.
    refresh();
}

ContentViewModel::~ContentViewModel() = default;

// In the order the reactions are registered: reactions to one signal run in
// this order; reactions to different signals in the order those fire.
void ContentViewModel::registerChangeHandlers()
{
    // Every handler is parented to this, so Qt deletes them with the view model. Their reads hold
    // references into services_ objects, which must outlive it.
    WorkdayObjects& workday = services_.workday;
    ShellAccount& account = services_.account;

    (new ChangeHandler<WorkdayState>([&workday] { return workday.session.workdayState(); },
         [this](WorkdayState, WorkdayState now) { workdayStateChanged(now); }, this))
        ->follow(&workday.session, &WorkdaySession::workdayStateChanged);
    (new ChangeHandler<bool>([&workday] { return workday.session.isFinalizingCapture(); },
         [this](bool, bool) { resumeDeferredInstallIfSafe(); }, this))
        ->follow(&workday.session, &WorkdaySession::isFinalizingCaptureChanged);
    // The busy flag of the review model the outcomes hold now: a
    // replaced model whose flag differs is a change too.
    reviewBusy_ = new ChangeHandler<bool>([&workday] { return workday.reviewOutcomes.backendReview().busy(); },
        [this](bool, bool) { resumeDeferredInstallIfSafe(); }, this);
    // Follows only the replacement here. followBackendReview adds the current model's own
    // busyChanged.
    reviewBusy_->follow(&workday.reviewOutcomes, &ReviewOutcomes::backendReviewChanged);

    (new ChangeHandler<bool>(
         [&account] { return account.requiresLogin(); }, [this](bool, bool now) { requiresLoginChanged(now); }, this))
        ->follow(&account, &ShellAccount::changed);
    (new ChangeHandler<bool>([&account] { return account.canEnterMainUI(); },
         [this](bool old, bool now) { canEnterMainUIChanged(old, now); }, this))
        ->follow(&account, &ShellAccount::changed);
    (new ChangeHandler<std::optional<QString>>([&account] { return account.localAccountID(); },
         [this](const auto&, const auto&) {
             // Any change of the local account ID, to or from none included, re-reads ownership
             // for the new account.
             startShellTask(this, [services = services_] { return refreshOwnership(services); });
         },
         this))
        ->follow(&account, &ShellAccount::changed);
    (new ChangeHandler<bool>(
         [&account] { return account.signedIn(); }, [this](bool, bool) { signedInChanged(); }, this))
        ->follow(&account, &ShellAccount::changed);

    (new ChangeHandler<LocalDataAccessStatus>([this] { return services_.ownership.status(); },
         [this](LocalDataAccessStatus, LocalDataAccessStatus now) { ownershipStatusChanged(now); }, this))
        ->follow(&services_.ownership, &LocalDataOwnershipModel::statusChanged);

    // A reset of the count is a change too: each one asks for the account
    // again.
    authenticationFailures_ = new ChangeHandler<int>(
        [&workday] { return workday.reviewOutcomes.backendReview().authenticationFailureCount(); },
        [this](int, int) { startShellTask(this, [&account = services_.account] { return account.restore(); }); }, this);
    // Kept as a member, like reviewBusy_, because followBackendReview connects it to each new
    // model.
    authenticationFailures_->follow(&workday.reviewOutcomes, &ReviewOutcomes::backendReviewChanged);
    // Called now for the current model and again on each replacement, so both member handlers also
    // hear the model's own signals.
    connect(
        &workday.reviewOutcomes, &ReviewOutcomes::backendReviewChanged, this, &ContentViewModel::followBackendReview);
    followBackendReview();

    // The scene phase has no signal of its own: setScenePhase stores it and notifies this handler.
    // Only a change into the active state reacts.
    scenePhaseHandler_ = new ChangeHandler<Qt::ApplicationState>([this] { return scenePhase_; },
        [this](Qt::ApplicationState, Qt::ApplicationState now) {
            if (now == Qt::ApplicationActive) {
                sceneBecameActive();
            }
        },
        this);
}

// The outcomes replace their cloud review model after a settings restore
// or a closed account; the count of the new one is what counts.
void ContentViewModel::followBackendReview()
{
    authenticationFailures_->follow(
        &services_.workday.reviewOutcomes.backendReview(), &BackendMainReviewModel::authenticationFailureCountChanged);
    reviewBusy_->follow(&services_.workday.reviewOutcomes.backendReview(), &BackendMainReviewModel::busyChanged);
}

void ContentViewModel::shown()
{
    // Both hooks are optional. The menu bar and the updater get the workday objects only when the
    // window is shown.
    if (services_.installMenuBar) {
        services_.installMenuBar(services_.workday);
    }
    if (services_.updates) {
        services_.updates->configure(services_.workday.session, services_.workday.reviewOutcomes);
    }
    // The recovery task starts from the generation current at showing.
    recoveryTask_.shown(services_.network.generation());
    launchTask_.shown(true);
}

void ContentViewModel::hidden()
{
    recoveryTask_.hidden();
    launchTask_.hidden();
}

void ContentViewModel::setScenePhase(Qt::ApplicationState phase)
{
    // Stored before notify, because the comparison on the next turn reads scenePhase_. Inactive
    // and then active within one turn counts as becoming active only if the last phase compared
    // was not active.
    scenePhase_ = phase;
    scenePhaseHandler_->notify();
}

void ContentViewModel::recoverPendingSession()
{
    // Runs as an answer, so the prompts stay hidden until the session's recovery finishes.
    takeAnswer([&session = services_.workday.session] { return session.recoverPendingSession(); });
}

void ContentViewModel::discardPendingSession()
{
    takeAnswer([&cleanup = services_.workday.localDataCleanup] { return cleanup.discardPendingSession(); });
}

void ContentViewModel::replaceLosingUnsavedTurns()
{
    // The number the user was shown: more at stake by now is asked again.
    const int agreedLoss = replacementQuestion_ ? replacementQuestion_->unsavedTurnCount : 0;
    takeAnswer(
        [&session = services_.workday.session, agreedLoss] { return session.replaceLosingUnsavedTurns(agreedLoss); });
}

void ContentViewModel::keepCurrentTranscript()
{
    // Synchronous, so the published state is refreshed at once rather than on the next turn.
    services_.workday.session.keepHeldSession();
    refresh();
}

void ContentViewModel::takeAnswer(std::function<QCoro::Task<>()> answer)
{
    // Set and published before the task starts, so this refresh already passes answerBeingTaken_
    // as true to the alert and the question.
    answerBeingTaken_ = true;
    refresh();
    startShellTask(this, [this, answer = std::move(answer)] { return awaitAnswer(answer); });
}

QCoro::Task<> ContentViewModel::awaitAnswer(std::function<QCoro::Task<>()> answer)
{
    // The coroutine can outlive the view model. QPointer lets the guard skip the reset once it is
    // gone.
    const QPointer self(this);
    // The guard runs when the frame ends, whether the answer completes or throws, so the flag
    // cannot stay set.
    const auto taken = qScopeGuard([self] {
        if (self) {
            self->answerBeingTaken_ = false;
            self->refresh();
        }
    });
    co_await answer();
}

// ---- Published state

// After the change that caused it has settled: a page must not be built
// while the workday's objects are half-way through one of their updates.
void ContentViewModel::scheduleRefresh()
{
    // refresh() clears the flag, so a direct call in between lets the next signal schedule again
    // while the queued run still follows.
    if (refreshScheduled_) {
        return;
    }
    refreshScheduled_ = true;
    Platform::qt::runOnNextTurn(this, [this] { refresh(); });
}

void ContentViewModel::refresh()
{
    // Cleared first, so a signal emitted during this refresh schedules another pass.
    refreshScheduled_ = false;
    const ShellAccount& account = services_.account;
    const WorkdayObjects& workday = services_.workday;
    // The gate reads only the account and ownership. The route is computed whatever the gate.
    const ContentGate::Kind gate = ContentGate::select({
        .isCheckingSession = account.isCheckingSession(),
        .busy = account.busy(),
        .signedIn = account.signedIn(),
        .requiresLogin = account.requiresLogin(),
        .ownership = services_.ownership.status(),
    });
    const WorkdaySession& session = workday.session;
    ContentRoute route = ContentRoute::mainInterface(workday.reviewLibrary.libraryPage(), session.workdayState(),
        session.isFinalizingCapture(), workday.reviewOutcomes.backendReview().isStaging());
    std::optional<QString> message = RecoveryAlert::message(
        localDataAccessible(), session.pendingRecoverySummary(), answerBeingTaken_, session.isCaptureUnderWay());
    // The count as it is now: a checkpoint since may have saved them, or
    // failed with more.
    std::optional<SessionReplacementQuestion::Asked> question
        = SessionReplacementQuestion::asked(localDataAccessible(), session.heldSessionReplacement(),
            session.unsavedTranscriptTurnCount(), answerBeingTaken_, session.isCaptureUnderWay());
    // The replacement question takes precedence: while it is asked, no recovery alert is
    // published.
    if (question) {
        message.reset();
    }
    // A refresh caused by an unrelated account signal finds all four equal and emits nothing.
    if (gate == gate_ && route == route_ && message == recoveryAlertMessage_ && question == replacementQuestion_) {
        return;
    }
    gate_ = gate;
    route_ = std::move(route);
    recoveryAlertMessage_ = std::move(message);
    replacementQuestion_ = question;
    Q_EMIT changed();
}

// ---- Reactions

void ContentViewModel::workdayStateChanged(WorkdayState now)
{
    // The first-run setup lives on the workday page.
    if (now == WorkdayState::setupRequired) {
        // Any other library page would show its own view instead of the setup view.
        services_.workday.reviewLibrary.openPage(ReviewLibraryPage::workday());
    }
    // Every workday state change lets the updater reconsider a held install.
    resumeDeferredInstallIfSafe();
}

// A relaunch the updater held back may run once the workday is quiet.
void ContentViewModel::resumeDeferredInstallIfSafe()
{
    if (services_.updates) {
        services_.updates->resumeDeferredInstallIfSafe();
    }
}

void ContentViewModel::requiresLoginChanged(bool now)
{
    // Only the switch into requiring login reacts here. The way back goes through
    // canEnterMainUIChanged.
    if (!now) {
        return;
    }
    WorkdayObjects& workday = services_.workday;
    // Remembered so the workday page opens again once the main interface can be entered and the
    // local data is accessible.
    returnToWorkdayAfterLogin_ = true;
    workday.reviewLibrary.openPage(ReviewLibraryPage::account());
    workday.reviewSettings.dismissCloudConsentForLogin();
    // The callback is optional and is checked before it is called.
    if (workday.session.menuBarStateDidChange()) {
        workday.session.menuBarStateDidChange()();
    }
    // Capture is paused after the page and the consent sheet have moved, as a task that is started
    // and not awaited.
    pauseIfCapturing();
}

void ContentViewModel::canEnterMainUIChanged(bool old, bool now)
{
    // Only a rise from false to true returns to the workday. The menu bar is refreshed on every
    // change.
    if (!old && now) {
        openWorkdayAfterLoginIfReady();
    }
    const auto& menuBarStateDidChange = services_.workday.session.menuBarStateDidChange();
    if (menuBarStateDidChange) {
        menuBarStateDidChange();
    }
}

void ContentViewModel::signedInChanged()
{
    // Ownership is re-read for the new sign-in state before sync may start.
    startShellTask(this, [services = services_] { return refreshOwnershipThenStartSync(services); });
}

void ContentViewModel::ownershipStatusChanged(LocalDataAccessStatus now)
{
    // Allowed: return from sign-in if it is pending, and start sync now that local data may be
    // read.
    if (now == LocalDataAccessStatus::allowed) {
        openWorkdayAfterLoginIfReady();
        startReviewSyncIfReady(services_);
        return;
    }
    WorkdayObjects& workday = services_.workday;
    // Anything but allowed closes the consent sheet, may stop a review run, and pauses capture.
    workday.reviewSettings.dismissCloudConsentForLogin();
    // A review run is stopped; a finish still waiting for the last
    // transcript segment is left to complete.
    if (workday.session.workdayState() == WorkdayState::finishing && !workday.session.isFinalizingCapture()) {
        // Finishing with isFinalizingCapture true skips this cancel.
        workday.reviewRun.cancelReviewProcessing();
    }
    pauseIfCapturing();
}

void ContentViewModel::sceneBecameActive()
{
    // Each activation restores the account again, then refreshes ownership and sync.
    startShellTask(this, [services = services_] { return refreshAccount(services); });
}

void ContentViewModel::openWorkdayAfterLoginIfReady()
{
    const ShellAccount& account = services_.account;
    ReviewLibrary& library = services_.workday.reviewLibrary;
    // Library page and flag change only when the decision differs from the state now, so an
    // unchanged answer opens no page.
    const ContentReadiness::LoginReturn current { returnToWorkdayAfterLogin_, library.libraryPage() };
    const auto next = ContentReadiness::openWorkdayAfterLoginIfReady(
        current, account.signedIn(), account.canEnterMainUI(), localDataAccessible());
    if (next == current) {
        return;
    }
    returnToWorkdayAfterLogin_ = next.returnToWorkdayAfterLogin;
    library.openPage(next.libraryPage);
}

bool ContentViewModel::localDataAccessible() const
{
    // Ownership decides against the account's model, the same check sync uses.
    return services_.ownership.canAccess(services_.account.model());
}

void ContentViewModel::pauseIfCapturing()
{
    // Only capturing pauses. Paused, finishing and the other states leave capture alone.
    if (services_.workday.session.workdayState() == WorkdayState::capturing) {
        startShellTask(this, [&capture = services_.workday.capture] { return capture.pause(); });
    }
}

// Static and given the services explicitly, so the runs below can call it without this.
void ContentViewModel::startReviewSyncIfReady(const ContentViewServices& services)
{
    const ShellAccount& account = services.account;
    const auto accountID = ContentReadiness::startReviewSyncIfReady({
        .accountID = account.accountID(),
        .localDataReady = services.ownership.canAccess(account.model()),
        .accountIsStaging = account.isStaging(),
        .reviewModelIsStaging = services.workday.reviewOutcomes.backendReview().isStaging(),
    });
    // startReviewSync is optional. Nothing happens when it is unset or the decision is none.
    if (accountID && services.startReviewSync) {
        services.startReviewSync(*accountID);
    }
}

// ---- Runs

QCoro::Task<> ContentViewModel::refreshAccount(ContentViewServices services)
{
    // Restored first, so the ownership refresh reads the restored account.
    co_await services.account.restore();
    co_await refreshOwnershipThenStartSync(services);
}

// The owner file is read on the storage executor; sync starts only once the
// decision it needs is in.
QCoro::Task<> ContentViewModel::refreshOwnershipThenStartSync(ContentViewServices services)
{
    // Awaited, so the sync decision reads the ownership status this refresh produced.
    co_await refreshOwnership(services);
    startReviewSyncIfReady(services);
}

QCoro::Task<> ContentViewModel::refreshOwnership(ContentViewServices services)
{
    // Not a coroutine: it hands back the ownership model's task for the account's model.
    return services.ownership.refresh(services.account.model());
}

QCoro::Task<> ContentViewModel::launch(ContentViewServices services)
{
    // Closed-account cleanup and any account deletion are settled before the account is restored,
    // and ownership and sync follow.
    services.network.start();
    co_await services.workday.localDataCleanup.retryClosedAccountCleanup();
    co_await services.restoreAccountDeletion();
    co_await services.account.restore();
    co_await refreshOwnershipThenStartSync(services);
}

QCoro::Task<> ContentViewModel::recoverAfterNetworkChange(
    ContentViewServices services, int generation, Platform::CancellationToken cancellation)
{
    // No recovery has happened since launch.
    if (generation < 1) {
        co_return;
    }
    // The same steps as launch, so a run after a network change settles cleanup and deletion
    // before restoring.
    co_await services.workday.localDataCleanup.retryClosedAccountCleanup();
    co_await services.restoreAccountDeletion();
    co_await services.account.restore();
    // A newer recovery, or the window left the screen: that run decides.
    if (cancellation.isCancelled()) {
        co_return;
    }
    co_await refreshOwnership(services);
    // The backend review is recovered after ownership and before sync starts.
    co_await services.workday.reviewOutcomes.recoverBackendReviewAfterNetworkChange();
    startReviewSyncIfReady(services);
    // At most once an hour: the service keeps its own time.
    if (services.updates) {
        services.updates->checkAfterNetworkRecovery();
    }
}

} // namespace Corvale
