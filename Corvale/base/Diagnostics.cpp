/*
 * Diagnostics is a process-wide front over one replaceable set of services held in a mutex-guarded
 * slot: a log store, a clock, a storage executor and version providers. record() checks a code,
 * mirrors it to the system log and appends it to the store with the clock's time. report() and
 * export run on the storage executor and put a short context block before the store's report. Each
 * context value is filtered to a fixed character set or replaced by "unknown". Before setServices
 * installs services, events reach only the system log, and report, export and clear throw
 * std::logic_error.
 */
#include "Corvale/base/Diagnostics.h"

#include "Platform/AppInfo.h"
#include "Platform/Paths.h"
#include "Platform/Uuid.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/SavePanel.h"
#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <QStringList>

#include <sys/utsname.h>

#include <mutex>
#include <stdexcept>

namespace Corvale {

namespace {

// The system-log mirror of every accepted event, under the workday category.
Q_LOGGING_CATEGORY(lcWorkday, "corvale.workday")

QString contextValue(const QString& value)
{
    // One to 40 characters from the set. Anything else, including an empty value or one with
    // spaces, becomes "unknown".
    static const Platform::text::Regex pattern(u"^[A-Za-z0-9._-]{1,40}$");
    return pattern.matchesWhole(Platform::qt::u16(value)) ? value : QStringLiteral("unknown");
}

// A distribution's pretty name has spaces, a slash and parentheses
// ("Debian GNU/Linux 12 (bookworm)"), so it gets the plain-token set widened
// by exactly those; it still cannot carry a line break or other free text.
QString distributionValue(const QString& value)
{
    static const Platform::text::Regex pattern(u"^[A-Za-z0-9._/() -]{1,64}$");
    return pattern.matchesWhole(Platform::qt::u16(value)) ? value : QStringLiteral("unknown");
}

// recordReviewTask drops any state outside these five.
bool isReviewTaskState(const QString& state)
{
    static const QStringList states = {
        QStringLiteral("queued"),
        QStringLiteral("running"),
        QStringLiteral("succeeded"),
        QStringLiteral("failed"),
        QStringLiteral("cancelled"),
    };
    return states.contains(state);
}

// Each byte becomes two zero-padded lowercase hex digits, so byte 10 gives "0a" and the 16 bytes
// of a UUID give 32 characters.
QString lowerHex(const Platform::Uuid& uuid)
{
    QString hex;
    for (const std::uint8_t byte : uuid.bytes()) {
        hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return hex;
}

std::optional<QString> qtText(const std::optional<std::string>& text)
{
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

Diagnostics::BundleVersion applicationBundleVersion()
{
    const Platform::AppInfo info = Platform::AppInfo::main();
    return { qtText(info.shortVersionString()), qtText(info.buildVersion()) };
}

// The mutex guards only the copying and swapping of the pointer. The services themselves are const
// and shared.
struct ServicesSlot {
    std::mutex mutex;
    std::shared_ptr<const Diagnostics::Services> services;
};

ServicesSlot& servicesSlot()
{
    // A function-local static, built once on first use and safe to reach from any thread.
    static ServicesSlot slot;
    return slot;
}

// The caller keeps the services alive for as long as it uses them, even if
// they are replaced meanwhile. Null while none are installed.
std::shared_ptr<const Diagnostics::Services> installedServices()
{
    ServicesSlot& slot = servicesSlot();
    std::lock_guard guard(slot.mutex);
    return slot.services;
}

std::shared_ptr<const Diagnostics::Services> requiredServices()
{
    auto current = installedServices();
    if (!current) {
        throw std::logic_error("The diagnostics services are not installed.");
    }
    return current;
}

std::shared_ptr<const Diagnostics::Services> servicesWithStorage()
{
    auto current = requiredServices();
    if (current->storage == nullptr) {
        throw std::logic_error("The diagnostics services have no storage executor.");
    }
    return current;
}

// Blocks on the log's writer and reads files: storage executor only.
QString readReport(const Diagnostics::Services& services, DiagnosticLogStore::Date now)
{
    const Diagnostics::BundleVersion bundle
        = services.bundleVersion ? services.bundleVersion() : Diagnostics::BundleVersion {};
    const Diagnostics::OperatingSystemVersion system
        = services.operatingSystemVersion ? services.operatingSystemVersion() : Diagnostics::OperatingSystemVersion {};
    const QString context = Diagnostics::reportContext(bundle.shortVersion.value_or(QString()),
        bundle.version.value_or(QString()), system, QStringLiteral("production"));
    // The store's report blocks on its flush, which is why this runs on the storage executor.
    return context + QStringLiteral("\n\n") + services.store->report(now);
}

// Storage executor only.
bool writeReport(const Diagnostics::Services& services, DiagnosticLogStore::Date now, const QString& path)
{
    const QByteArray bytes = readReport(services, now).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open
    // or a short write discards it and leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Lets exportWithSavePanel return a task from both branches. Absent means cancelled, while true or
// false tells whether the write succeeded.
QCoro::Task<std::optional<bool>> cancelledExport()
{
    co_return std::nullopt;
}

QString readOsRelease()
{
    // The first file that opens is used. If neither opens, the result is empty text.
    for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            return QString::fromUtf8(file.readAll());
        }
    }
    return {};
}

// A shell-style value: quotes removed and backslash escapes resolved.
QString unquoted(const QString& value)
{
    // Only values that start with a single or double quote and end with the same quote are
    // changed. Inside, a backslash is dropped and the character after it is kept, so the inner
    // text x\"y becomes x"y, and a final lone backslash stays.
    if (value.size() < 2 || (value.front() != QLatin1Char('"') && value.front() != QLatin1Char('\''))
        || value.back() != value.front()) {
        return value;
    }
    const QString inner = value.mid(1, value.size() - 2);
    QString text;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
            ++i;
        }
        text += inner[i];
    }
    return text;
}

} // namespace

void Diagnostics::record(const QString& code)
{
    // Invalid codes are dropped before mirroring, so they reach neither the system log nor the
    // store.
    if (!DiagnosticLogStore::isValidEventCode(code)) {
        return;
    }
    qCInfo(lcWorkday, "event=%s", qUtf8Printable(code));
    const auto current = installedServices();
    if (!current) {
        qCWarning(lcWorkday, "event %s not stored: diagnostics are not installed yet", qUtf8Printable(code));
        return;
    }
    current->store->append(code, current->clock->now());
}

void Diagnostics::recordReviewTask(const QString& id, const QString& state)
{
    // An ID that does not parse as a UUID, or an unknown state, records nothing. A valid pair
    // gives a code of at most 12 + 32 + 1 + 9 = 54 characters, within the event-code limit.
    const std::optional<Platform::Uuid> uuid = Platform::Uuid::fromString(id.toStdString());
    if (!uuid || !isReviewTaskState(state)) {
        return;
    }
    record(QStringLiteral("review_task_") + lowerHex(*uuid) + QLatin1Char('_') + state);
}

// Three lines: the app version with its build, the distribution with the kernel, and the
// environment.
QString Diagnostics::reportContext(
    const QString& version, const QString& build, const OperatingSystemVersion& system, const QString& environment)
{
    return QStringLiteral("App: ") + contextValue(version) + QStringLiteral(" (") + contextValue(build)
        + QStringLiteral(")\nLinux: ") + distributionValue(system.distribution) + QLatin1Char(' ')
        + contextValue(system.kernel) + QStringLiteral("\nEnvironment: ") + contextValue(environment);
}

QCoro::Task<QString> Diagnostics::report()
{
    const auto current = servicesWithStorage();
    // The lambda holds its own pointer to the services, so they outlive a setServices that
    // replaces them mid-report. The time is read here, on the calling thread.
    return Platform::qt::runOffThread(
        *current->storage, [current, now = current->clock->now()] { return readReport(*current, now); });
}

void Diagnostics::clear()
{
    requiredServices()->store->clear();
}

void Diagnostics::flush()
{
    if (const auto current = installedServices()) {
        current->store->flush();
    }
}

QCoro::Task<std::optional<bool>> Diagnostics::exportWithSavePanel(Platform::qt::SavePanel& panel)
{
    // Checked before the panel opens, so missing services throw before any dialog appears.
    const auto current = servicesWithStorage();
    const std::optional<QString> path
        = panel.runModal({ QStringLiteral("text/plain") }, QStringLiteral("corvale-diagnostics.txt"));
    if (!path || path->isEmpty()) {
        return cancelledExport();
    }
    // Recorded first, so the exported report contains its own export.
    record(QStringLiteral("diagnostic_log_exported"));
    return Platform::qt::runOffThread(*current->storage, [current, now = current->clock->now(), path = *path] {
        return std::optional<bool>(writeReport(*current, now, path));
    });
}

std::filesystem::path Diagnostics::storeDirectory()
{
    // The same folder name sessionDirectoryName gives for production, with a Diagnostics folder
    // inside it.
    return Platform::Paths::applicationSupportDirectory() / "Corvale-Production" / "Diagnostics";
}

Diagnostics::OperatingSystemVersion Diagnostics::currentOperatingSystemVersion()
{
    OperatingSystemVersion version { prettyName(readOsRelease()), QString() };
    utsname system {};
    // If uname fails, the kernel stays empty and reads as "unknown" in the report context.
    if (::uname(&system) == 0) {
        version.kernel = QString::fromUtf8(system.release);
    }
    return version;
}

QString Diagnostics::prettyName(const QString& osRelease)
{
    static const QString key = QStringLiteral("PRETTY_NAME=");
    // The first line that starts with the key after trimming wins. With no such line, the result
    // is empty.
    for (const QString& line : osRelease.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(key)) {
            return unquoted(trimmed.mid(key.size()));
        }
    }
    return {};
}

Diagnostics::Services Diagnostics::defaultServices()
{
    return {
        std::make_shared<DiagnosticLogStore>(storeDirectory()),
        std::make_shared<Platform::SystemClock>(),
        applicationBundleVersion,
        currentOperatingSystemVersion,
    };
}

void Diagnostics::setServices(std::optional<Services> replacement)
{
    ServicesSlot& slot = servicesSlot();
    // The new services are built before the lock is taken. next is declared before the guard, so
    // it is destroyed after the unlock, and the old services, possibly including a store that
    // joins its writer, are released outside the mutex.
    std::shared_ptr<const Services> next
        = replacement ? std::make_shared<const Services>(std::move(*replacement)) : nullptr;
    std::lock_guard guard(slot.mutex);
    slot.services.swap(next);
}

} // namespace Corvale
