#include "Platform/AtomicFileWriter.h"

#include "Platform/crypto/SecureRandom.h"
#include "Platform/crypto/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace Platform {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Writes everything or reports the errno of the failing write.
int writeAll(int descriptor, std::span<const std::uint8_t> data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(descriptor, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// Best effort: some file systems refuse to flush a folder.
void syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::filesystem::path temporaryPathBeside(const std::filesystem::path& destination)
{
    const std::string suffix = crypto::Sha256::hex(crypto::SecureRandom::bytes(8));
    return destination.parent_path() / ("." + destination.filename().string() + "." + suffix + ".tmp");
}

} // namespace

struct stat AtomicFileWriter::write(
    const std::filesystem::path& destination, std::span<const std::uint8_t> data, std::optional<mode_t> permissions)
{
    const std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    const std::filesystem::path temporary = temporaryPathBeside(destination);
    const int descriptor
        = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions.value_or(0666));
    if (descriptor < 0) {
        fail("Cannot create temporary file", temporary, errno);
    }
    // The umask may have taken bits from the requested permissions.
    int error = permissions && ::fchmod(descriptor, *permissions) != 0 ? errno : 0;
    if (error == 0) {
        error = writeAll(descriptor, data);
    }
    if (error == 0 && ::fsync(descriptor) != 0) {
        error = errno;
    }
    struct stat status {};
    if (error == 0 && ::fstat(descriptor, &status) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail("Cannot write file", destination, error);
    }
    syncFolder(folder);
    return status;
}

} // namespace Platform
