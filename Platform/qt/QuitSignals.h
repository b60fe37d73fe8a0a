#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace Platform::qt {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop of the
// thread that made this object, so that the application ends through its
// normal quit (and whatever runs at aboutToQuit) instead of the signals'
// default action. The handlers only write one byte into a pipe, the one thing
// a signal handler may safely do here; signals that arrive before the event
// loop reads the pipe are answered by one call.
//
// One instance per process, since signal dispositions are process-wide:
// constructing a second while one lives throws PlatformError
// (errorDomain, alreadyInstalled). Destroying it restores the handlers that
// were there before and closes the pipe.
class QuitSignals {
public:
    static constexpr const char* errorDomain = "CorvaleQuitSignalsErrorDomain";
    static constexpr long alreadyInstalled = 1;
    static constexpr long cannotInstall = 2;

    // `quit` runs on this thread's event loop (the application passes
    // QCoreApplication::quit). Throws PlatformError (errorDomain,
    // cannotInstall) when the pipe or a handler cannot be set up.
    explicit QuitSignals(std::function<void()> quit);
    ~QuitSignals();

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static constexpr int signalCount = 3;

    void installHandlers();
    void restoreHandlers();
    void drainAndQuit();

    std::function<void()> quit_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    // The dispositions replaced, in the order of the signals; the first
    // installed_ of them are ours to restore.
    struct sigaction previous_[signalCount] { };
    int installed_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace Platform::qt
