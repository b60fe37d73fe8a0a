/*
 * Opens the file with a raw descriptor, appends 64 KiB reads into the chosen container until read
 * returns zero, and turns an open or read failure into std::filesystem::filesystem_error carrying
 * errno; both public functions share this one loop.
 */
#include "Platform/ReadWholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

template <typename Container> Container readInto(const fs::path& path)
{
    // O_CLOEXEC keeps the descriptor from passing into any child process started by exec during
    // the read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throwErrno("Cannot open file", path, errno);
    }
    Container content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved first because close() may overwrite it.
            const int error = errno;
            ::close(descriptor);
            throwErrno("Cannot read file", path, error);
        }
        if (count == 0) {
            break;
        }
        content.insert(content.end(), buffer, buffer + count);
    }
    ::close(descriptor);
    return content;
}

} // namespace

std::string readWholeFile(const fs::path& path)
{
    return readInto<std::string>(path);
}

Bytes readWholeFileBytes(const fs::path& path)
{
    return readInto<Bytes>(path);
}

} // namespace Platform
