/*
 * Watches reachability through a monitor made once by start() and feeds each report into the
 * policy. On an offline-to-online turn it runs a one-second cancellable sleep; if the sleep ends
 * uncancelled while the network is still online, generation goes up and its signal fires. Going
 * offline, a new recovery or destruction cancels the pending sleep through its shared cancellation
 * source.
 */
#include "Corvale/shell/NetworkRecovery.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/shell/ShellTask.h"

#include "Platform/qt/NextTurn.h"
#include "Platform/qt/Sleep.h"
#include "Platform/qt/StartDetached.h"
#include "Platform/qt/SystemNetworkMonitor.h"

#include <QPointer>

namespace Corvale {

NetworkRecovery::NetworkRecovery(MonitorFactory makeMonitor, Sleep sleep, QObject* parent)
    : QObject(parent)
    , makeMonitor_(makeMonitor ? std::move(makeMonitor)
                               : MonitorFactory([] { return std::make_unique<Platform::qt::SystemNetworkMonitor>(); }))
    , sleep_(sleep ? std::move(sleep) : Sleep(&Platform::qt::sleep))
{
}

NetworkRecovery::~NetworkRecovery()
{
    cancelPending();
}

void NetworkRecovery::start()
{
    if (monitor_) {
        return;
    }
    monitor_ = makeMonitor_();
    // The monitor's callback holds this object weakly, so a report that arrives after destruction
    // is dropped.
    monitor_->start([self = QPointer<NetworkRecovery>(this)](bool online) {
        if (self) {
            self->receive(online);
        }
    });
}

void NetworkRecovery::receive(bool online)
{
    const bool recovered = policy_.update(online);
    if (!online) {
        cancelPending();
        return;
    }
    if (!recovered) {
        // Already online: a wait that is running goes on.
        return;
    }
    cancelPending();
    // Each recovery gets a fresh source, so cancelling the old one cannot stop the new wait.
    auto pending = std::make_shared<Platform::CancellationSource>();
    pending_ = pending;
    Platform::qt::runOnNextTurn(this, [this, pending] {
        Platform::qt::startDetached(runDebounce(this, sleep_, pending->token()), recordShellTaskFailure);
    });
}

void NetworkRecovery::cancelPending()
{
    if (pending_) {
        pending_->cancel();
        pending_.reset();
    }
}

QCoro::Task<> NetworkRecovery::runDebounce(
    QPointer<NetworkRecovery> self, Sleep sleep, Platform::CancellationToken token)
{
    co_await sleep(debounce, token);
    if (self && !token.isCancelled()) {
        self->confirmRecovery();
    }
}

void NetworkRecovery::confirmRecovery()
{
    // Guards against a wait that finished just as the network dropped again.
    if (policy_.online != true) {
        return;
    }
    pending_.reset();
    ++generation_;
    Q_EMIT generationChanged();
    Diagnostics::record(QStringLiteral("network_recovery_triggered"));
}

} // namespace Corvale
