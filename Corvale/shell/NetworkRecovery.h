#pragma once

#include "Corvale/shell/NetworkRecoveryPolicy.h"

#include "Platform/CancellationToken.h"
#include "Platform/qt/NetworkMonitor.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace Corvale {

// Turns the return of a lost network connection into one observable event:
// once the network has been unusable and then stays usable for a second,
// `generation` goes up by one. Lives as long as the process; GUI thread only.
class NetworkRecovery : public QObject {
    Q_OBJECT
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)

public:
    // Makes the monitor start() watches; called once at most.
    using MonitorFactory = std::function<std::unique_ptr<Platform::qt::NetworkMonitor>()>;
    // Waits `duration`; ends with CancellationError at once when the token is
    // or becomes cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds duration, Platform::CancellationToken)>;

    static constexpr std::chrono::milliseconds debounce { 1000 };

    // Null arguments: the system's reachability and the event loop's timers.
    explicit NetworkRecovery(MonitorFactory makeMonitor = nullptr, Sleep sleep = nullptr, QObject* parent = nullptr);
    ~NetworkRecovery() override;

    // Confirmed recoveries since launch.
    int generation() const noexcept { return generation_; }

    // Starts watching; later calls do nothing. There is no stop.
    void start();

Q_SIGNALS:
    void generationChanged();

private:
    void receive(bool online);
    void cancelPending();
    void confirmRecovery();
    static QCoro::Task<> runDebounce(QPointer<NetworkRecovery> self, Sleep sleep, Platform::CancellationToken token);

    MonitorFactory makeMonitor_;
    Sleep sleep_;
    int generation_ = 0;
    std::unique_ptr<Platform::qt::NetworkMonitor> monitor_;
    NetworkRecoveryPolicy policy_;
    // The running debounce, if any.
    std::shared_ptr<Platform::CancellationSource> pending_;
};

} // namespace Corvale
