#pragma once

#include "Platform/Defaults.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Platform {

class FileLock;

// The values of one suite file, shared by every Defaults handle of that file
// in the process (see Defaults::sharedStore). All members are thread-safe.
//
// Reads and changes are answered from memory: a change is applied to the
// values at once and queued, and a writer thread of the store's own writes
// the queue to the file in order, under a lock on the suite's folder, so that
// the read-modify-write of two processes does not lose either change. The
// caller never waits for a write; synchronize() does, and so does the end of
// the store (its file's last handle going). Before each
// operation the file is read again when another process has replaced it, and
// the changes still queued are applied on top of what it holds.
//
// The mutex guarding the values is never held across a write (only across a
// stat, and a read of the file when another process replaced it), so a read
// never waits for an fsync.
class Defaults::Store {
public:
    using Values = std::map<std::string, Json>;
    // Changes the values; says whether it changed anything. Must give the
    // same result whenever it is applied again on top of a newer file.
    using Edit = std::function<bool(Values&)>;

    // How long the writer thread waits for more changes before it ends; the
    // next change starts a new one.
    static constexpr std::chrono::seconds writerIdleTime { 5 };

    explicit Store(std::filesystem::path file);
    // Ends the writer and writes what is still queued (the file's last
    // handle went).
    ~Store();

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Runs `reader` on the current values under the store's mutex; the
    // reference must not outlive the call.
    template <typename Reader> auto read(Reader&& reader)
    {
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        return std::forward<Reader>(reader)(std::as_const(values_));
    }

    // Applies `edit` now; a change, or one an earlier write could not store,
    // is queued for the writer.
    void change(Edit edit);

    // Waits until every queued change is written (trying once more a write
    // that failed) and picks up changes other processes made. True when the
    // file now holds what this store holds.
    bool synchronize();

private:
    // What identifies one version of the file on disk. Every write replaces
    // the file by renaming a new one over it, so a change shows as a new
    // inode.
    struct FileSignature {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNanoseconds = 0;

        static FileSignature of(const struct stat& info);
        bool operator==(const FileSignature&) const = default;
    };

    // Null when the folder cannot be locked; the write is still tried.
    std::unique_ptr<FileLock> lockFolder() const;
    void refreshIfChanged();
    void load(const FileSignature& signature);
    void replayQueue();
    void setAsideDamagedFile();
    std::string encodedValues() const;

    void wakeWriter();
    void runWriter(std::stop_token stop);
    // Writes the queue as it stands, once. Serialised by writeMutex_.
    void writeQueued();

    std::mutex mutex_;
    const std::filesystem::path file_;
    // The file's values with the queued changes applied.
    Values values_;
    // Changes not yet in the file, oldest first.
    std::vector<Edit> queue_;
    // What the file looked like when last read or written; none before the
    // first read.
    std::optional<FileSignature> known_;
    // The writer has something to write. Cleared when it starts a round; a
    // failed write sets it again only with the next change.
    bool writeRequested_ = false;
    bool writerRunning_ = false;
    std::condition_variable_any wake_;
    // One write at a time, whoever writes: the writer thread, synchronize()
    // or the destructor.
    std::mutex writeMutex_;
    std::jthread writer_;
};

} // namespace Platform
