#pragma once

#include <filesystem>

namespace Platform {

// An exclusive advisory lock (flock) on a lock file, held for the object's
// lifetime. It excludes other processes and also other threads of this
// process, since each lock opens the file anew. The lock file is created if
// missing (mode 0600) and never removed, so every party locks the same inode.
// Failing to open or lock throws std::filesystem::filesystem_error.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace Platform
