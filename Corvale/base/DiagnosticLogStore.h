#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Corvale {

// The local diagnostic event log: one line per event ("<UTC timestamp> <code>")
// in "events.log", rotated into "events.previous.log" at 128 KiB and pruned of
// events older than 7 days. Codes are bare words, never free text.
//
// Thread-safe, and an append never touches the disk: it queues the event and
// returns, and a writer thread of the store's own writes the queue in order
// (with the rotation and pruning). Writing, report reading and clearing are
// serialised by one lock, so lines never interleave and a report never sees a
// half-rotated pair; a report and a flush first wait for what was appended
// before them, and a clear drops it.
class DiagnosticLogStore {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t maximumFileBytes = 131072;
    static constexpr std::chrono::seconds retention { 604800 };

    // Touches no file; the directory is created by the first write.
    explicit DiagnosticLogStore(std::filesystem::path directory);
    // Writes what is still queued, then ends the writer.
    ~DiagnosticLogStore();

    DiagnosticLogStore(const DiagnosticLogStore&) = delete;
    DiagnosticLogStore& operator=(const DiagnosticLogStore&) = delete;

    // Queues one event and returns at once. A code outside the event code
    // rule is dropped; any file-system failure while writing loses this one
    // event and is not reported.
    void append(const QString& code, Date at) noexcept;

    // Waits until every event appended before the call is written (or lost).
    void flush();

    // The header and the stored lines of the 7 days before `now`, oldest file
    // first, unchanged, after the events appended so far are written.
    // Unreadable files count as empty.
    QString report(Date now);

    // Removes both files; events appended before the call and not yet
    // written go with them. Throws std::filesystem::filesystem_error when a
    // file cannot be removed; the remaining file is then left as it was.
    void clear();

    // "^[a-z][a-z0-9_]{0,95}$" over the whole text.
    static bool isValidEventCode(const QString& code);

    // ISO 8601 in UTC with whole seconds, always 20 characters, so comparing
    // the texts orders the times.
    static QString timestamp(Date date);

private:
    struct Event {
        QByteArray line;
        Date at;
    };

    void runWriter(std::stop_token stop);
    // Writes what is queued now.
    void writeQueued();
    // Requires `lock` to be held.
    void prune(Date before) noexcept;
    void appendLocked(const QByteArray& line, Date at);

    // Guards the files; taken before queueMutex when both are needed.
    std::mutex lock;
    const std::filesystem::path directory;
    const std::filesystem::path current;
    const std::filesystem::path previous;
    // In memory only, so the first event of every launch prunes.
    std::optional<std::int64_t> lastPrunedDay;

    std::mutex queueMutex;
    std::condition_variable_any queueChanged;
    std::vector<Event> queue;
    // Events appended, and events written or dropped, since the store began.
    std::uint64_t appended = 0;
    std::uint64_t settled = 0;
    // Last: stopped and joined before anything it uses goes.
    std::jthread writer;
};

} // namespace Corvale
