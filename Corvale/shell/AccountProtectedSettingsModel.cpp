/*
 * Keeps the Settings window's content gate in step with the account and the local data ownership
 * status. It restores the account session whenever the window is shown, then refreshes ownership.
 * Changes to the local account ID or the signed-in flag start an ownership refresh. Every account
 * change and ownership status change recomputes the gate, which is signalled only when it differs.
 */
#include "Corvale/shell/AccountProtectedSettingsModel.h"

#include "Corvale/shell/ShellAccount.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"

namespace Corvale {

AccountProtectedSettingsModel::AccountProtectedSettingsModel(ContentViewServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , restoreTask_(
          this,
          [services = services_](
              bool, Platform::CancellationToken cancellation) { return restore(services, cancellation); },
          recordShellTaskFailure)
{
    ShellAccount& account = services_.account;
    // Neither reacts to the values present when the window opens.
    (new ChangeHandler<std::optional<QString>>([&account] { return account.localAccountID(); },
         [this](const auto&, const auto&) { refreshOwnership(); }, this))
        ->follow(&account, &ShellAccount::changed);
    (new ChangeHandler<bool>(
         [&account] { return account.signedIn(); }, [this](bool, bool) { refreshOwnership(); }, this))
        ->follow(&account, &ShellAccount::changed);

    // An ownership refresh ends in statusChanged, which brings its result into the gate here.
    connect(&account, &ShellAccount::changed, this, &AccountProtectedSettingsModel::refreshGate);
    connect(&services_.ownership, &LocalDataOwnershipModel::statusChanged, this,
        &AccountProtectedSettingsModel::refreshGate);
    // Computed once at construction, so gate_ reflects the current state rather than the
    // signInCheck default. gateChanged is emitted only if they differ.
    refreshGate();
}

AccountProtectedSettingsModel::~AccountProtectedSettingsModel() = default;

void AccountProtectedSettingsModel::shown()
{
    restoreTask_.shown(true);
}

void AccountProtectedSettingsModel::hidden()
{
    restoreTask_.hidden();
}

void AccountProtectedSettingsModel::refreshGate()
{
    const ShellAccount& account = services_.account;
    const ContentGate::Kind gate = ContentGate::select({
        .isCheckingSession = account.isCheckingSession(),
        .busy = account.busy(),
        .signedIn = account.signedIn(),
        .requiresLogin = account.requiresLogin(),
        .ownership = services_.ownership.status(),
    });
    // Listeners get one gateChanged per actual change of the gate.
    if (gate == gate_) {
        return;
    }
    gate_ = gate;
    Q_EMIT gateChanged();
}

// The decision lands once the storage executor has read the owner file.
void AccountProtectedSettingsModel::refreshOwnership()
{
    // The lambda captures a copy of the services, so the refresh does not read this once started.
    startShellTask(this, [services = services_] { return services.ownership.refresh(services.account.model()); });
}

QCoro::Task<> AccountProtectedSettingsModel::restore(
    ContentViewServices services, Platform::CancellationToken cancellation)
{
    co_await services.account.restore();
    // A cancel during the account restore, from hidden(), skips the ownership refresh.
    if (cancellation.isCancelled()) {
        co_return;
    }
    co_await services.ownership.refresh(services.account.model());
}

} // namespace Corvale
