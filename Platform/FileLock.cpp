#include "Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Platform {

namespace {

int openTarget(const std::filesystem::path& path, FileLock::Target target)
{
    if (target == FileLock::Target::folder) {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

FileLock::FileLock(const std::filesystem::path& path, Target target)
{
    descriptor_ = openTarget(path, target);
    if (descriptor_ < 0) {
        throw std::filesystem::filesystem_error(target == Target::folder ? "Cannot open folder to lock" : "Cannot open lock file",
            path, std::error_code(errno, std::system_category()));
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor_);
        throw std::filesystem::filesystem_error("Cannot lock file", path,
            std::error_code(error, std::system_category()));
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    ::close(descriptor_);
}

} // namespace Platform
