#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace Corvale {

// The local diagnostic event log: one line per event ("<UTC timestamp> <code>")
// in "events.log", rotated into "events.previous.log" at 128 KiB and pruned of
// events older than 7 days. Codes are bare words, never free text.
//
// Thread-safe: appends (with their rotation and pruning), report reading and
// clearing are serialised by one lock, so lines never interleave and a report
// never sees a half-rotated pair.
class DiagnosticLogStore {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t maximumFileBytes = 131072;
    static constexpr std::chrono::seconds retention { 604800 };

    // Touches no file; the directory is created by the first append.
    explicit DiagnosticLogStore(std::filesystem::path directory);

    DiagnosticLogStore(const DiagnosticLogStore&) = delete;
    DiagnosticLogStore& operator=(const DiagnosticLogStore&) = delete;

    // Writes one event. A code outside the event code rule is dropped; any
    // file-system failure loses this one event and is not reported.
    void append(const QString& code, Date at) noexcept;

    // The header and the stored lines of the 7 days before `now`, oldest file
    // first, unchanged. Unreadable files count as empty.
    QString report(Date now);

    // Removes both files. Throws std::filesystem::filesystem_error when a
    // file cannot be removed; the remaining file is then left as it was.
    void clear();

    // "^[a-z][a-z0-9_]{0,95}$" over the whole text.
    static bool isValidEventCode(const QString& code);

    // ISO 8601 in UTC with whole seconds, always 20 characters, so comparing
    // the texts orders the times.
    static QString timestamp(Date date);

private:
    // Requires `lock` to be held.
    void prune(Date before) noexcept;
    void appendLocked(const QByteArray& line, Date at);

    std::mutex lock;
    const std::filesystem::path directory;
    const std::filesystem::path current;
    const std::filesystem::path previous;
    // In memory only, so the first event of every launch prunes.
    std::optional<std::int64_t> lastPrunedDay;
};

} // namespace Corvale
