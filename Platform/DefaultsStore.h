#pragma once

#include "Platform/Defaults.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Platform {

class FileLock;

// The values of one suite file, shared by every Defaults handle of that file
// in the process (see Defaults::sharedStore). All members are thread-safe: one mutex guards the values
// and is held across file access, never across a caller's code other than the
// reader or edit handed in. Before each operation the file is read again when
// another process has replaced it; every change is written at once under a
// lock on the suite's folder, so that the read-modify-write of two processes
// does not lose either change.
class Defaults::Store {
public:
    using Values = std::map<std::string, Json>;

    explicit Store(std::filesystem::path file);
    ~Store();

    // Runs `reader` on the current values under the store's mutex; the
    // reference must not outlive the call.
    template <typename Reader> auto read(Reader&& reader)
    {
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        return std::forward<Reader>(reader)(std::as_const(values_));
    }

    // `edit` changes the values and says whether it changed anything; a
    // change, or one an earlier write could not store, is written.
    void change(const std::function<bool(Values&)>& edit);

    // Picks up changes other processes made and writes any change whose
    // earlier write failed. True when the file now holds what this store
    // holds.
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
    void setAsideDamagedFile();
    void persist();

    std::mutex mutex_;
    const std::filesystem::path file_;
    Values values_;
    // What the file looked like when last read or written; none before the
    // first read.
    std::optional<FileSignature> known_;
    // A change that could not be written yet.
    bool dirty_ = false;
};

} // namespace Platform
