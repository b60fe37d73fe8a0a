/*
 * Implements the event log store. append() formats a line and queues it under queueMutex. The
 * writer thread drains the queue through writeQueued(), which holds the file lock while
 * appendLocked() prunes once per event day, rotates at the size bound and appends with POSIX
 * calls. The counters appended and settled let flush() and report() wait for earlier events, and
 * clear() settles queued events without writing them. Unreadable or non-UTF-8 files count as
 * empty, and a failed write loses only that one event.
 */
#include "Corvale/base/DiagnosticLogStore.h"

#include "Corvale/base/DiagnosticsLog.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/DescribeException.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <QStringDecoder>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace Corvale {

namespace {

// Owner read and write only, for every log file this store creates or rewrites.
constexpr mode_t filePermissions = 0600;

const QString reportHeader[] = {
    QStringLiteral("Corvale diagnostic report"),
    QStringLiteral("Last 7 days; event codes, counts and random review task IDs only."),
    QStringLiteral("No audio, transcripts, email, account IDs, keys, request bodies or raw errors."),
};

// Used only to tell event days apart for pruning. For example, 90000 seconds after the epoch is
// day 1.
std::int64_t dayNumber(DiagnosticLogStore::Date date)
{
    // Truncation toward zero, as the day number is defined.
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count() / 86400;
}

// A file that cannot be stat'ed, such as a missing one, counts as 0 bytes, so the rotation check
// treats it as empty.
std::int64_t fileSize(const std::filesystem::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
}

// lstat does not follow links, so a link counts as present even when its target is missing.
bool pathExists(const std::filesystem::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// write() may take fewer bytes than asked, so this loops over the rest and retries when
// interrupted. Any other error returns false, and the bytes already written stay in the file.
bool writeAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The whole file as UTF-8 text; nothing when it cannot be read or is not
// valid UTF-8.
std::optional<QString> readText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        return std::nullopt;
    }
    // Any invalid UTF-8 makes the whole file read as nothing rather than as partly decoded text.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The first space-separated field is the timestamp. Timestamps have a fixed width, so comparing
// the texts compares the times. A line equal to the cutoff is kept, and a blank line is dropped.
bool isWithinRetention(const QString& line, const QString& cutoff)
{
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return !fields.isEmpty() && fields.first() >= cutoff;
}

QStringList keptLines(const QStringList& lines, const QString& cutoff)
{
    QStringList kept;
    for (const QString& line : lines) {
        if (isWithinRetention(line, cutoff)) {
            kept.append(line);
        }
    }
    return kept;
}

QStringList linesOf(const std::optional<QString>& text)
{
    // SkipEmptyParts drops blank lines and the empty piece after a final line feed. Absent text
    // gives no lines.
    return text ? text->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

// The temporary file is created with 0600, so the log's contents never sit
// in a file with wider permissions, not even for a moment.
bool writeAtomically(const std::filesystem::path& path, const QByteArray& bytes)
{
    // Any failure is reported as false. The pruning caller then leaves the file as it was.
    try {
        Platform::AtomicFileWriter::write(path,
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())),
            filePermissions);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void pruneFile(const std::filesystem::path& file, const QString& cutoff)
{
    const std::optional<QString> text = readText(file);
    if (!text) {
        return;
    }
    const QStringList lines = linesOf(text);
    const QStringList kept = keptLines(lines, cutoff);
    // keptLines only removes lines, so an equal count means nothing was dropped and the file is
    // not rewritten.
    if (kept.size() == lines.size()) {
        return;
    }
    // A file with no line left is deleted rather than rewritten empty.
    if (kept.isEmpty()) {
        ::unlink(file.c_str());
        return;
    }
    QByteArray bytes;
    for (const QString& line : kept) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    writeAtomically(file, bytes);
}

// O_EXCL creates the file only if it is absent. fchmod then sets the mode to exactly 0600,
// whatever the umask did to the mode passed to open.
bool createEmptyFile(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, filePermissions);
    if (descriptor < 0) {
        // Another process may have made it in the meantime; that one will do.
        return errno == EEXIST;
    }
    const bool ok = ::fchmod(descriptor, filePermissions) == 0;
    return ::close(descriptor) == 0 && ok;
}

void appendLine(const std::filesystem::path& path, const QByteArray& line)
{
    // O_APPEND puts each write at the current end of the file. If the file cannot be opened, the
    // event is lost silently.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    struct stat status { };
    // The size before the write is the point to truncate back to. For example, a 100-byte file
    // whose 40-byte line fails after 30 bytes returns to 100 bytes.
    const bool sized = ::fstat(descriptor, &status) == 0;
    if (!writeAll(descriptor, line.constData(), static_cast<std::size_t>(line.size())) && sized) {
        // A torn line would run into the next event; drop it whole instead.
        if (::ftruncate(descriptor, status.st_size) != 0) {
            // Nothing more can be done for this line.
        }
    }
    ::close(descriptor);
}

} // namespace

// Members are initialised in declaration order, and writer is declared last, so the paths, mutexes
// and queue exist before the thread starts.
DiagnosticLogStore::DiagnosticLogStore(std::filesystem::path directory)
    : directory(std::move(directory))
    , current(this->directory / "events.log")
    , previous(this->directory / "events.previous.log")
    , writer([this](std::stop_token stop) { runWriter(std::move(stop)); })
{
}

// Joining first means nothing else is writing. The final writeQueued then writes, on this thread,
// whatever was appended after the writer's last pass.
DiagnosticLogStore::~DiagnosticLogStore()
{
    writer.request_stop();
    writer.join();
    writeQueued();
}

bool DiagnosticLogStore::isValidEventCode(const QString& code)
{
    // Built once, on first use, and shared by all callers.
    static const Platform::text::Regex pattern(u"^[a-z][a-z0-9_]{0,95}$");
    return pattern.matchesWhole(Platform::qt::u16(code));
}

QString DiagnosticLogStore::timestamp(Date date)
{
    using namespace std::chrono;
    // Flooring, not truncation, gives times before the epoch the right calendar day and second.
    // For example, 90061 seconds after the epoch is one day plus 01:01:01, so the time prints as
    // T01:01:01Z on the epoch's second day.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day calendarDay(day);
    const hh_mm_ss time(seconds - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(calendarDay.year()),
        static_cast<unsigned>(calendarDay.month()), static_cast<unsigned>(calendarDay.day()),
        static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
        static_cast<long long>(time.seconds().count()));
    return QString::fromLatin1(text);
}

void DiagnosticLogStore::append(const QString& code, Date at) noexcept
{
    try {
        if (!isValidEventCode(code)) {
            return;
        }
        // The line is built before the lock is taken, so the lock covers only the push and the
        // count.
        Event event { (timestamp(at) + QLatin1Char(' ') + code + QLatin1Char('\n')).toUtf8(), at };
        {
            std::lock_guard guard(queueMutex);
            queue.push_back(std::move(event));
            ++appended;
        }
        // Wakes the writer, and also any flush waiting on the same condition.
        queueChanged.notify_all();
    } catch (...) {
        // The contract is that recording never fails; the event is lost.
        qCWarning(diagnosticsLog, "diagnostic event lost: %s", Platform::describeCurrentException().c_str());
    }
}

void DiagnosticLogStore::flush()
{
    std::unique_lock guard(queueMutex);
    // Only events appended before this point are waited for. For example, with appended 5 and
    // settled 3, it waits for two more writes or drops, however many arrive meanwhile.
    const std::uint64_t target = appended;
    queueChanged.wait(guard, [&] { return settled >= target; });
}

void DiagnosticLogStore::runWriter(std::stop_token stop)
{
    while (true) {
        {
            std::unique_lock guard(queueMutex);
            // Returns false only when a stop is requested and the queue is empty. A non-empty
            // queue is still written even during a stop.
            if (!queueChanged.wait(guard, stop, [this] { return !queue.empty(); })) {
                return;
            }
        }
        // queueMutex is released first, because writeQueued takes the file lock before queueMutex.
        // Holding them in the other order could deadlock with report() and clear().
        writeQueued();
    }
}

void DiagnosticLogStore::writeQueued()
{
    // The swap happens under the file lock, so a clear cannot run between taking these events and
    // writing them.
    std::lock_guard files(lock);
    std::vector<Event> events;
    {
        std::lock_guard guard(queueMutex);
        events.swap(queue);
    }
    if (events.empty()) {
        return;
    }
    for (const Event& event : events) {
        try {
            appendLocked(event.line, event.at);
        } catch (...) {
            qCWarning(diagnosticsLog, "diagnostic event lost: %s", Platform::describeCurrentException().c_str());
        }
    }
    {
        std::lock_guard guard(queueMutex);
        // Lost events count as settled too, so a flush never waits forever on one that failed.
        settled += events.size();
    }
    queueChanged.notify_all();
}

void DiagnosticLogStore::appendLocked(const QByteArray& line, Date at)
{
    // Each early return below stops this one append before anything is written.
    try {
        // The directory is created on every append, so a directory removed from outside comes
        // back.
        Platform::createPrivateDirectories(directory);
    } catch (const std::filesystem::filesystem_error&) {
        return;
    }
    const std::int64_t day = dayNumber(at);
    // lastPrunedDay starts empty, so the first event after launch always prunes. After that,
    // pruning runs only when an event's day differs from the last one pruned.
    if (lastPrunedDay != day) {
        // The cutoff is seven days before the event's own time, not the wall clock.
        prune(at - retention);
        lastPrunedDay = day;
    }
    // For example, a current file of 131000 bytes and a 100-byte line makes 131100, which is over
    // 131072, so the file rotates first. A line that brings the file to exactly 131072 bytes does
    // not rotate it.
    if (fileSize(current) + line.size() > maximumFileBytes) {
        // If the old previous file cannot be removed, or current cannot be renamed, the event is
        // dropped rather than growing current past the bound.
        if (pathExists(previous) && ::unlink(previous.c_str()) != 0) {
            return;
        }
        if (pathExists(current) && ::rename(current.c_str(), previous.c_str()) != 0) {
            return;
        }
    }
    if (!pathExists(current) && !createEmptyFile(current)) {
        return;
    }
    appendLine(current, line);
}

void DiagnosticLogStore::prune(Date before) noexcept
{
    try {
        const QString cutoff = timestamp(before);
        // The older file is pruned first. Each file is pruned on its own and may be deleted if it
        // ends up empty.
        pruneFile(previous, cutoff);
        pruneFile(current, cutoff);
    } catch (...) {
        // Pruning is best effort; the files stay as they were.
        qCWarning(diagnosticsLog, "diagnostic log not pruned: %s", Platform::describeCurrentException().c_str());
    }
}

QString DiagnosticLogStore::report(Date now)
{
    // Runs before the lock is taken: the writer needs the lock to settle events, so flushing under
    // it would deadlock.
    flush();
    std::lock_guard guard(lock);
    const QString cutoff = timestamp(now - retention);
    // Each file is split on its own, so a file without a final line feed
    // cannot glue its last line to the next file's first.
    const QStringList lines = linesOf(readText(previous)) + linesOf(readText(current));
    QStringList text(std::begin(reportHeader), std::end(reportHeader));
    text.append(QString());
    text.append(keptLines(lines, cutoff));
    // The header, a blank line, then the kept lines, joined without a final line feed.
    return text.join(QLatin1Char('\n'));
}

void DiagnosticLogStore::clear()
{
    std::lock_guard guard(lock);
    {
        std::lock_guard queued(queueMutex);
        // The dropped events count as settled, so any flush waiting on them returns.
        settled += queue.size();
        queue.clear();
    }
    queueChanged.notify_all();
    // previous is removed before current. A throw on previous leaves current untouched.
    for (const auto* file : { &previous, &current }) {
        std::error_code error;
        std::filesystem::remove(*file, error);
        if (error) {
            throw std::filesystem::filesystem_error("Cannot remove the diagnostic log", *file, error);
        }
    }
    // Cleared so the next event prunes again.
    lastPrunedDay.reset();
}

} // namespace Corvale
