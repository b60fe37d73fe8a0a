/*
 * Fetches one asset and puts it in place, so that a failure leaves any earlier destination whole.
 * Content first lands in a uniquely named hidden file in the destination's folder. In data mode
 * the body is written, synced and renamed over the destination. In file mode the transport
 * downloads into that file and a mover renames it. The default mover copies beside the destination
 * when a rename would cross file systems, and sets an existing folder aside when the destination
 * is a directory. A status outside 2xx throws Error before anything at the destination is touched.
 */
#include "Murmuro/shared/AssetDownloader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace Murmuro {

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// A uniquely named empty file beside `destination` (same folder, so a rename
// onto the destination never crosses a file system), deleted on destruction
// unless something moved it away.
class SiblingTemporaryFile {
public:
    explicit SiblingTemporaryFile(const std::filesystem::path& destination)
    {
        // For "model.bin" in a folder "m" the pattern is "m/.model.bin.XXXXXX", a hidden name in
        // the same folder that mkstemp completes in place.
        std::string pattern
            = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkstemp replaces the Xs in the buffer and creates the file exclusively, so two
        // concurrent downloads never share a temporary file.
        fd_ = ::mkstemp(buffer.data());
        if (fd_ < 0) {
            throw std::filesystem::filesystem_error("Could not create a temporary file", destination, lastError());
        }
        path_ = buffer.data();
    }

    ~SiblingTemporaryFile()
    {
        closeFile();
        std::error_code ignored;
        // After a successful rename nothing remains at path_, and the ignored error covers that
        // case. On any earlier failure the partial file is removed here.
        std::filesystem::remove(path_, ignored);
    }

    SiblingTemporaryFile(const SiblingTemporaryFile&) = delete;
    SiblingTemporaryFile& operator=(const SiblingTemporaryFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    // Writes all bytes and flushes them to the disk, then closes the file.
    void writeAndSync(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            // A write interrupted by a signal is retried. A return of zero is treated like any
            // other failure, so the loop cannot spin.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw std::filesystem::filesystem_error("Could not write the file", path_, lastError());
            }
            // Partial writes advance the pointer; the loop runs until every byte is written.
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        // Syncing before the close and the caller's rename means the renamed file never appears
        // with missing content.
        if (::fsync(fd_) != 0) {
            throw std::filesystem::filesystem_error("Could not write the file", path_, lastError());
        }
        closeFile();
    }

    void closeFile() noexcept
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A uniquely named empty folder beside `destination`, to park an old folder
// in while the new content takes its place.
std::filesystem::path reserveSiblingFolder(const std::filesystem::path& destination)
{
    std::string pattern
        = (destination.parent_path() / ("." + destination.filename().string() + ".old.XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the folder, so the later rename of the old folder onto it replaces an empty
    // directory.
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::filesystem::filesystem_error("Could not create a temporary folder", destination, lastError());
    }
    return buffer.data();
}

// A folder cannot be renamed over; it is set aside (renaming onto the empty
// reserved folder replaces it) and put back when the new file cannot take
// its place.
void replaceFolder(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const std::filesystem::path aside = reserveSiblingFolder(folder);
    // If this rename throws, nothing has moved yet and the old folder stays where it was.
    std::filesystem::rename(folder, aside);
    std::error_code error;
    std::filesystem::rename(file, folder, error);
    if (error) {
        std::error_code ignored;
        // The old folder is put back; if that also fails, its contents remain in the hidden
        // ".old." folder.
        std::filesystem::rename(aside, folder, ignored);
        throw std::filesystem::filesystem_error("Could not move the file into place", file, folder, error);
    }
    std::error_code ignored;
    // The old contents are deleted only after the new file is in place.
    std::filesystem::remove_all(aside, ignored);
}

// Copies the file next to the destination first, so the final step is still
// one rename.
void moveAcrossFileSystems(const std::filesystem::path& file, const std::filesystem::path& destination)
{
    SiblingTemporaryFile copy(destination);
    // The descriptor is closed at once, because only the path is needed; copy_file overwrites the
    // empty file.
    copy.closeFile();
    std::filesystem::copy_file(file, copy.path(), std::filesystem::copy_options::overwrite_existing);
    // Source and destination now share a file system, so this call takes the plain rename path.
    AssetDownloader::defaultFileMover(copy.path(), destination);
    std::error_code ignored;
    // The original is removed only after the move succeeded. If the move throws, the copy's
    // destructor deletes the sibling file.
    std::filesystem::remove(file, ignored);
}

long httpStatusOrMinusOne(const Platform::net::HttpResponse& response)
{
    // Zero means the transport received no HTTP status line.
    return response.statusCode > 0 ? response.statusCode : -1;
}

void checkStatus(const Platform::net::HttpResponse& response, const std::string& description)
{
    if (!response.isSuccess()) {
        // For example, a 404 gives "Unexpected response (status 404) while downloading
        // <description>".
        throw AssetDownloader::Error::invalidResponse(description, httpStatusOrMinusOne(response));
    }
}

Platform::net::HttpRequest plainRequest(const Platform::net::Url& url)
{
    Platform::net::HttpRequest request;
    // Only the URL is set; every other request field keeps its default.
    request.url = url.string();
    // The hub answers file requests with redirects to its storage; the
    // platform session this stands in for follows them.
    request.followRedirects = true;
    return request;
}

void fetchInMemory(const AssetDownloader::Descriptor& descriptor, Platform::net::HttpTransport& session,
    const Platform::CancellationToken& cancellation)
{
    // The whole body is held in memory before the writer sees it.
    const Platform::net::HttpResponse response = session.send(plainRequest(descriptor.remoteURL), cancellation);
    checkStatus(response, descriptor.description);
    const auto& writer = descriptor.transferMode.writer;
    (writer ? writer : AssetDownloader::defaultDataWriter)(response.body, descriptor.destinationURL);
}

void fetchToFile(const AssetDownloader::Descriptor& descriptor, Platform::net::HttpTransport& session,
    const Platform::CancellationToken& cancellation)
{
    SiblingTemporaryFile download(descriptor.destinationURL);
    // The file is closed so the transport can write to the path; it exists only to reserve a
    // unique name.
    download.closeFile();
    const Platform::net::HttpResponse response
        = session.download(plainRequest(descriptor.remoteURL), download.path(), {}, cancellation);
    // On a failed status the scope ends here and the destructor deletes the downloaded file,
    // leaving the destination unchanged.
    checkStatus(response, descriptor.description);
    const auto& mover = descriptor.transferMode.mover;
    (mover ? mover : AssetDownloader::defaultFileMover)(download.path(), descriptor.destinationURL);
}

} // namespace

AssetDownloader::Error::Error(Kind kind, std::string description, long statusCode)
    : std::runtime_error(
        "Unexpected response (status " + std::to_string(statusCode) + ") while downloading " + description)
    , kind_(kind)
    , description_(std::move(description))
    , statusCode_(statusCode)
{
}

AssetDownloader::Error AssetDownloader::Error::invalidResponse(const std::string& description, long statusCode)
{
    return Error(Kind::invalidResponse, description, statusCode);
}

void AssetDownloader::defaultDataWriter(const std::string& bytes, const std::filesystem::path& destination)
{
    SiblingTemporaryFile file(destination);
    file.writeAndSync(bytes.data(), bytes.size());
    // If the rename throws, the destructor removes the temporary file and the old destination
    // stays.
    std::filesystem::rename(file.path(), destination);
}

void AssetDownloader::defaultFileMover(
    const std::filesystem::path& temporaryFile, const std::filesystem::path& destination)
{
    std::error_code error;
    std::filesystem::rename(temporaryFile, destination, error);
    if (!error) {
        return;
    }
    // EXDEV from rename means the two paths lie on different file systems.
    if (error == std::errc::cross_device_link) {
        moveAcrossFileSystems(temporaryFile, destination);
        return;
    }
    std::error_code statusError;
    // symlink_status does not follow a link, so a symlink to a folder is not handled as a folder.
    const auto status = std::filesystem::symlink_status(destination, statusError);
    if (std::filesystem::is_directory(status) && std::filesystem::exists(temporaryFile, statusError)) {
        replaceFolder(temporaryFile, destination);
        return;
    }
    // Any other failure is reported with rename's original error, not the status lookup's.
    throw std::filesystem::filesystem_error("Could not move the file into place", temporaryFile, destination, error);
}

std::filesystem::path AssetDownloader::ensure(const Descriptor& descriptor, Platform::net::HttpTransport& session,
    const AppLogger& logger, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path& destination = descriptor.destinationURL;
    std::error_code existsError;
    // If exists itself fails, it returns false and the download goes ahead.
    if (descriptor.skipIfExists && std::filesystem::exists(destination, existsError)) {
        return destination;
    }
    if (destination.has_parent_path()) {
        std::filesystem::create_directories(destination.parent_path());
    }
    logger.info("Downloading " + descriptor.description + "\u2026");
    // Data is the default kind, so a descriptor that never sets transferMode is fetched in memory.
    if (descriptor.transferMode.kind == TransferMode::Kind::file) {
        fetchToFile(descriptor, session, cancellation);
    } else {
        fetchInMemory(descriptor, session, cancellation);
    }
    logger.info("Cached " + descriptor.description + " at " + destination.string());
    return destination;
}

std::string AssetDownloader::fetchData(const Platform::net::Url& url, const std::string& description,
    Platform::net::HttpTransport& session, const AppLogger& logger, const Platform::CancellationToken& cancellation)
{
    logger.debug("Fetching " + description + " from " + url.string());
    Platform::net::HttpResponse response = session.send(plainRequest(url), cancellation);
    checkStatus(response, description);
    // The body is moved out of the response instead of being copied.
    return std::move(response.body);
}

} // namespace Murmuro
