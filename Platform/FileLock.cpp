#include "Platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Platform {

FileLock::FileLock(const std::filesystem::path& lockFile)
{
    descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
        throw std::filesystem::filesystem_error("Cannot open lock file", lockFile,
            std::error_code(errno, std::system_category()));
    }
    int result = 0;
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor_);
        throw std::filesystem::filesystem_error("Cannot lock file", lockFile,
            std::error_code(error, std::system_category()));
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    ::close(descriptor_);
}

} // namespace Platform
