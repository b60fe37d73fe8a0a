#pragma once

#include <functional>

namespace Platform::qt {

// Reports whether the computer's network can be used, for the lifetime of
// the monitor. A report may repeat the previous value (a change of interface
// that stays usable, say).
class NetworkMonitor {
public:
    // Receives each report on the thread that started the monitor, never
    // inside start().
    using Handler = std::function<void(bool usable)>;

    virtual ~NetworkMonitor();

    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Begins reporting to `handler`. Called at most once per monitor.
    virtual void start(Handler handler) = 0;

protected:
    NetworkMonitor() = default;
};

} // namespace Platform::qt
