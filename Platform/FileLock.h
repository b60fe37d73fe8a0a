#pragma once

#include <filesystem>
#include <optional>

namespace Platform {

// An exclusive advisory lock (flock), held for the object's lifetime. It
// excludes other processes and also other threads of this process, since each
// lock opens its target anew. Failing to open or lock throws
// std::filesystem::filesystem_error.
class FileLock {
public:
    enum class Target {
        // A lock file, created if missing (mode 0600) and never removed, so
        // every party locks the same inode.
        lockFile,
        // An existing folder itself: nothing is created in it. For guarding
        // files that are replaced by rename, which gives each version a new
        // inode, without adding a file beside them.
        folder,
    };

    // Waits until the lock is free.
    explicit FileLock(const std::filesystem::path& path, Target target = Target::lockFile);
    ~FileLock();

    // Takes the lock only if nobody holds it: none when another holder has
    // it. Failing to open or lock for any other reason throws, as above.
    static std::optional<FileLock> tryLock(const std::filesystem::path& path, Target target = Target::lockFile);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int descriptor) noexcept
        : descriptor_(descriptor)
    {
    }

    // -1 once moved from.
    int descriptor_ = -1;
};

} // namespace Platform
