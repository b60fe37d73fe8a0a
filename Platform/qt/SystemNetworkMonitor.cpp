/*
 * Turns Qt's network information backend into calls of the monitor's handler. start loads a
 * backend that can report reachability and maps each reachability Qt gives through fromQt into the
 * monitor's own enum. It then hands usable's yes or no to the handler and drops unknown. Both the
 * connection and the first report are bound to context_, so nothing reaches the handler once the
 * monitor is destroyed.
 */
#include "Platform/qt/SystemNetworkMonitor.h"

#include <QMetaObject>
#include <QNetworkInformation>

namespace Platform::qt {

namespace {

SystemNetworkMonitor::Reachability fromQt(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
        return SystemNetworkMonitor::Reachability::disconnected;
    case QNetworkInformation::Reachability::Local:
        return SystemNetworkMonitor::Reachability::local;
    case QNetworkInformation::Reachability::Site:
        return SystemNetworkMonitor::Reachability::site;
    case QNetworkInformation::Reachability::Online:
        return SystemNetworkMonitor::Reachability::online;
    // Unknown leaves the switch for the shared return below, as does any value not listed.
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return SystemNetworkMonitor::Reachability::unknown;
}

} // namespace

SystemNetworkMonitor::SystemNetworkMonitor() = default;

SystemNetworkMonitor::~SystemNetworkMonitor() = default;

std::optional<bool> SystemNetworkMonitor::usable(Reachability reachability)
{
    switch (reachability) {
    case Reachability::local:
    case Reachability::site:
    case Reachability::online:
        return true;
    case Reachability::disconnected:
        return false;
    case Reachability::unknown:
        break;
    }
    return std::nullopt;
}

void SystemNetworkMonitor::start(Handler handler)
{
    // When no backend with the Reachability feature loads, start returns without connecting, and
    // the handler is never called.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;
    }
    auto* information = QNetworkInformation::instance();
    // The handler is moved into the lambda; report is then copied into both the connection and the
    // queued first call.
    auto report = [handler = std::move(handler)](QNetworkInformation::Reachability reachability) {
        // For example, Local maps to local, usable gives true and the handler gets true; Unknown
        // gives nullopt and the handler is not called.
        if (const auto value = usable(fromQt(reachability))) {
            handler(*value);
        }
    };
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, &context_, report);
    // The backend announces only changes; the state it already knows is the
    // first report, as a path monitor gives one when it starts.
    QMetaObject::invokeMethod(
        &context_, [information, report] { report(information->reachability()); }, Qt::QueuedConnection);
}

} // namespace Platform::qt
