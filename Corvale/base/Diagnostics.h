#pragma once

#include "Corvale/base/DiagnosticLogStore.h"

#include "Platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace Platform::qt {
class Executor;
class SavePanel;
} // namespace Platform::qt

namespace Corvale {

// The application-wide diagnostics facade: validates event codes, mirrors them
// to the system log, stores them in one shared DiagnosticLogStore and builds
// and exports the plain-text report. Has no instances.
//
// record() and recordReviewTask() may be called from any thread; they queue
// the event for the store's writer and never wait for the disk. The report
// waits for that writer and reads the logs and the system's release file, and
// the export writes a file: both run on the storage executor and are awaited.
class Diagnostics {
public:
    Diagnostics() = delete;

    // The application's version texts; absent when the application info has
    // no such value.
    struct BundleVersion {
        std::optional<QString> shortVersion;
        std::optional<QString> version;
    };

    // The running system as the report names it: the distribution's pretty
    // name and the kernel release.
    struct OperatingSystemVersion {
        QString distribution;
        QString kernel;
    };

    // What the facade works with. The application installs
    // defaultServices() at start-up, and names the storage executor once it
    // exists; until services are installed, record() only writes the system
    // log and report(), exportWithSavePanel() and clear() throw
    // std::logic_error (a start-up ordering mistake, never a user's), as
    // report() and exportWithSavePanel() do without a storage executor.
    struct Services {
        std::shared_ptr<DiagnosticLogStore> store;
        std::shared_ptr<const Platform::Clock> clock;
        // Both read files: called on the storage executor.
        std::function<BundleVersion()> bundleVersion;
        std::function<OperatingSystemVersion()> operatingSystemVersion;
        // Where the report is read and the export written; it must outlive
        // the services it is installed with.
        Platform::qt::Executor* storage = nullptr;
    };

    // Codes outside the event code rule are dropped silently.
    static void record(const QString& code);

    // Records "review_task_<32 lower-case hex digits>_<state>" when `id` is a
    // UUID and `state` one of the five task states; nothing otherwise.
    static void recordReviewTask(const QString& id, const QString& state);

    // The context block, an empty line and the store's report for the time
    // of the call, once the events recorded before it are written.
    static QCoro::Task<QString> report();

    // Three lines without a final line feed. A value that is not a short
    // plain token reads "unknown".
    static QString reportContext(
        const QString& version, const QString& build, const OperatingSystemVersion& system, const QString& environment);

    // Throws the store's std::filesystem::filesystem_error.
    static void clear();

    // Waits until every event recorded so far is in the log file: the last
    // thing a quit does. Nothing without installed services.
    static void flush();

    // Asks `panel` for a file before it returns, then writes the report
    // there. True when written, false when writing failed, nothing when the
    // user cancelled. GUI thread; `panel` is not used after the call.
    static QCoro::Task<std::optional<bool>> exportWithSavePanel(Platform::qt::SavePanel& panel);

    // Application support, "Corvale-Production", "Diagnostics". Fixed: it
    // does not follow the data scope.
    static std::filesystem::path storeDirectory();

    static OperatingSystemVersion currentOperatingSystemVersion();

    // PRETTY_NAME from os-release text, unquoted; empty when absent.
    static QString prettyName(const QString& osRelease);

    // A store in storeDirectory(), the system clock, the application info
    // and currentOperatingSystemVersion().
    static Services defaultServices();

    // Installs the process-wide services; std::nullopt uninstalls them. Called
    // by the composition root, and by tests.
    static void setServices(std::optional<Services> services);
};

} // namespace Corvale
