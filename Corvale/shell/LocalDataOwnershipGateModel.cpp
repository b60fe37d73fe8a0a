/*
 * Backs the ownership gate: content() recomputes the gate's texts from the shared account and
 * ownership models plus the last clear error. Each button action starts a shell task that acts on
 * those models. The models' own signals, relayed as changed, carry the results back; only the
 * clear stores a result here.
 */
#include "Corvale/shell/LocalDataOwnershipGateModel.h"

#include "Corvale/shell/ShellTask.h"

namespace Corvale {

LocalDataOwnershipGateModel::LocalDataOwnershipGateModel(ContentViewServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    // Four sources feed content(), so any of their signals is relayed as changed.
    connect(&services_.account, &ShellAccount::changed, this, &LocalDataOwnershipGateModel::changed);
    connect(
        &services_.accountModel, &account::BackendAccountModel::changed, this, &LocalDataOwnershipGateModel::changed);
    connect(&services_.ownership, &LocalDataOwnershipModel::statusChanged, this, &LocalDataOwnershipGateModel::changed);
    connect(
        &services_.ownership, &LocalDataOwnershipModel::messageChanged, this, &LocalDataOwnershipGateModel::changed);
}

LocalDataOwnershipGateContent LocalDataOwnershipGateModel::content() const
{
    return LocalDataOwnershipGateContent::of({
        .status = services_.ownership.status(),
        .signedIn = services_.account.signedIn(),
        .verifiedEmail = services_.accountModel.verifiedEmail(),
        .accountID = services_.account.accountID(),
        .message = services_.ownership.message(),
        .clearError = clearError_,
    });
}

void LocalDataOwnershipGateModel::shown()
{
    setClearError({});
    refreshOwnership();
}

void LocalDataOwnershipGateModel::claim()
{
    // Each task captures a copy of services, whose members are references, so the copy acts on the
    // same shared models even after this object is gone.
    startShellTask(this, [services = services_] { return services.ownership.claim(services.account.model()); });
}

void LocalDataOwnershipGateModel::clear()
{
    // Only the clear reports back to this object, so it alone holds a QPointer, which goes null if
    // the gate is destroyed first.
    startShellTask(this, [self = QPointer(this), services = services_] { return clearLocalData(self, services); });
}

void LocalDataOwnershipGateModel::switchAccount()
{
    startShellTask(this, [services = services_] { return signOutAndRefresh(services); });
}

void LocalDataOwnershipGateModel::retry()
{
    startShellTask(this, [services = services_] { return restoreAndRefresh(services); });
}

QCoro::Task<> LocalDataOwnershipGateModel::clearLocalData(
    QPointer<LocalDataOwnershipGateModel> self, ContentViewServices services)
{
    bool cleared = true;
    try {
        co_await services.workday.localDataCleanup.clearLocalDataForCurrentAccount();
    } catch (...) {
        // The reason stays with the clean-up's diagnostics; the user is
        // asked to try again.
        cleared = false;
    }
    // An empty string on success wipes an earlier failure. The QPointer check skips this when the
    // gate was destroyed while the clear ran.
    if (self) {
        self->setClearError(cleared ? QString() : LocalDataOwnershipGateContent::clearFailedMessage());
    }
}

QCoro::Task<> LocalDataOwnershipGateModel::signOutAndRefresh(ContentViewServices services)
{
    // The refresh waits for sign-out to finish, so the status is decided against the signed-out
    // account.
    co_await services.accountModel.logout();
    co_await services.ownership.refresh(services.account.model());
}

QCoro::Task<> LocalDataOwnershipGateModel::restoreAndRefresh(ContentViewServices services)
{
    co_await services.account.restore();
    co_await services.ownership.refresh(services.account.model());
}

void LocalDataOwnershipGateModel::setClearError(const QString& error)
{
    // An unchanged error emits nothing, so repeated successes send no changed signal.
    if (clearError_ == error) {
        return;
    }
    clearError_ = error;
    Q_EMIT changed();
}

void LocalDataOwnershipGateModel::refreshOwnership()
{
    startShellTask(this, [services = services_] { return services.ownership.refresh(services.account.model()); });
}

} // namespace Corvale
