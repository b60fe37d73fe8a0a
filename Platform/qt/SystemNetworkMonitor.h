#pragma once

#include "Platform/qt/NetworkMonitor.h"

#include <QObject>

#include <optional>

namespace Platform::qt {

// The system's reachability as Qt's network information backend sees it.
// Without a backend that reports reachability (no plugin, or no network
// service to ask) it never reports anything.
class SystemNetworkMonitor final : public NetworkMonitor {
public:
    // Reachability as the monitor reads it, so the rule can be tested without
    // a backend. Mirrors the order of QNetworkInformation::Reachability.
    enum class Reachability { unknown, disconnected, local, site, online };

    SystemNetworkMonitor();
    ~SystemNetworkMonitor() override;

    // Reports the current reachability on the next turn of the event loop
    // when the backend already knows it, then every change.
    void start(Handler handler) override;

    // Local, site and online reachability can be used; disconnected cannot;
    // an unknown one carries no information and is not reported.
    static std::optional<bool> usable(Reachability reachability);

private:
    // Dies with the monitor, taking its connections along.
    QObject context_;
};

} // namespace Platform::qt
