#include "Platform/qt/QuitSignals.h"

#include "Platform/PlatformError.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

namespace Platform::qt {

namespace {

constexpr int handledQuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The write end as the handler sees it; -1 while no instance lives. Lock-free,
// so reading it in a handler is safe.
std::atomic<int> quitSignalPipe { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

std::atomic<bool> quitSignalsInstanceLives { false };

void writeQuitByte(int)
{
    const int savedErrno = errno;
    const int descriptor = quitSignalPipe.load();
    if (descriptor >= 0) {
        const char byte = 'q';
        // A full pipe already holds a pending quit: losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &byte, 1);
    }
    errno = savedErrno;
}

[[noreturn]] void throwCannotHandleQuitSignals(const std::string& what, int error)
{
    throw PlatformError(QuitSignals::errorDomain, QuitSignals::cannotInstall, what + ": " + std::strerror(error));
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit)
    : quit_(std::move(quit))
{
    static_assert(std::size(handledQuitSignals) == signalCount);
    if (quitSignalsInstanceLives.exchange(true)) {
        throw PlatformError(errorDomain, alreadyInstalled, "Quit signals are already handled in this process.");
    }
    int ends[2] = { -1, -1 };
    // Non-blocking on both ends: the handler must never wait, and draining
    // stops when the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        quitSignalsInstanceLives = false;
        throwCannotHandleQuitSignals("Cannot create the quit signal pipe", error);
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    quitSignalPipe = writeEnd_;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drainAndQuit(); });
    try {
        installHandlers();
    } catch (...) {
        restoreHandlers();
        notifier_.reset();
        quitSignalPipe = -1;
        ::close(readEnd_);
        ::close(writeEnd_);
        quitSignalsInstanceLives = false;
        throw;
    }
}

QuitSignals::~QuitSignals()
{
    // Handlers first, so none writes into a pipe being closed.
    restoreHandlers();
    quitSignalPipe = -1;
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
    quitSignalsInstanceLives = false;
}

void QuitSignals::installHandlers()
{
    struct sigaction action { };
    action.sa_handler = writeQuitByte;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls elsewhere resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int index = 0; index < signalCount; ++index) {
        if (::sigaction(handledQuitSignals[index], &action, &previous_[index]) != 0) {
            throwCannotHandleQuitSignals("Cannot handle signal " + std::to_string(handledQuitSignals[index]), errno);
        }
        installed_ = index + 1;
    }
}

void QuitSignals::restoreHandlers()
{
    for (int index = 0; index < installed_; ++index) {
        ::sigaction(handledQuitSignals[index], &previous_[index], nullptr);
    }
    installed_ = 0;
}

void QuitSignals::drainAndQuit()
{
    char bytes[64];
    bool signalled = false;
    ssize_t read = 0;
    do {
        read = ::read(readEnd_, bytes, sizeof bytes);
        signalled = signalled || read > 0;
    } while (read > 0 || (read < 0 && errno == EINTR));
    if (signalled) {
        quit_();
    }
}

} // namespace Platform::qt
