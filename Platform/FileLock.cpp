/*
 * Takes an exclusive flock on a folder, or on a lock file created with mode 0600, and holds it
 * while a FileLock owns the descriptor, which moves pass on. The constructor blocks until the lock
 * is free, and tryLock answers none while another holder has it. Any other open or lock failure
 * throws filesystem_error, and a descriptor already opened is closed first.
 */
#include "Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

int openTarget(const std::filesystem::path& path, FileLock::Target target)
{
    // A folder is opened read-only as a directory, while a lock file is opened read-write and
    // created if absent. O_CLOEXEC keeps a program started by exec from keeping the descriptor,
    // and with it the lock.
    const int descriptor = target == FileLock::Target::folder
        ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
        : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::filesystem::filesystem_error(
            target == FileLock::Target::folder ? "Cannot open folder to lock" : "Cannot open lock file", path,
            std::error_code(errno, std::system_category()));
    }
    return descriptor;
}

// The flock result: 0, or the errno of the failure.
int lockDescriptor(int descriptor, int operation)
{
    int result = 0;
    // A blocking LOCK_EX can be interrupted by a signal; EINTR retries the wait.
    do {
        result = ::flock(descriptor, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

[[noreturn]] void closeAndThrow(int descriptor, int error, const std::filesystem::path& path)
{
    ::close(descriptor);
    throw std::filesystem::filesystem_error("Cannot lock file", path, std::error_code(error, std::system_category()));
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path, Target target)
    : descriptor_(openTarget(path, target))
{
    if (const int error = lockDescriptor(descriptor_, LOCK_EX); error != 0) {
        closeAndThrow(descriptor_, error, path);
    }
}

std::optional<FileLock> FileLock::tryLock(const std::filesystem::path& path, Target target)
{
    const int descriptor = openTarget(path, target);
    const int error = lockDescriptor(descriptor, LOCK_EX | LOCK_NB);
    // EWOULDBLOCK only means another holder has the lock, so it is not an error here.
    if (error == EWOULDBLOCK) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (error != 0) {
        closeAndThrow(descriptor, error, path);
    }
    return FileLock(descriptor);
}

// The moved-from object is left with -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    // A self-move changes nothing; otherwise the lock this object held is released before it takes
    // the other's.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

} // namespace Platform
