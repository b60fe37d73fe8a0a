#include "Platform/AtomicFileBatch.h"

#include "Platform/AtomicFileStaging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <system_error>

namespace Platform {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

fs::path folderOf(const fs::path& destination)
{
    return destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
}

// Writes everything or reports the errno of the failing write.
int writeAll(int descriptor, const Bytes& data)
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
void syncFolder(const fs::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// One file of a batch on its way: its temporary file, open until flushed.
struct Staged {
    fs::path destination;
    fs::path temporary;
    int descriptor = -1;
    struct stat status { };
};

// The temporary files not yet renamed are closed and removed.
void discard(std::vector<Staged>& staged, std::size_t from)
{
    for (std::size_t index = from; index < staged.size(); ++index) {
        if (staged[index].descriptor >= 0) {
            ::close(staged[index].descriptor);
        }
        ::unlink(staged[index].temporary.c_str());
    }
}

// Creates the temporary file and hands it `data`, with its writeback to the
// disk started but not waited for; 0 or the errno of the failure.
int stage(Staged& file, const Bytes& data, mode_t permissions)
{
    // Created with no more than the requested permissions (the umask can
    // only take bits away), so the content is never readable by more.
    file.descriptor = ::open(file.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (file.descriptor < 0) {
        return errno;
    }
    // The umask may have taken bits from the requested permissions.
    if (::fchmod(file.descriptor, permissions) != 0) {
        return errno;
    }
    if (const int error = writeAll(file.descriptor, data)) {
        return error;
    }
    // Only a hint to start early; the flush below is what counts.
    ::sync_file_range(file.descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    return 0;
}

// Waits for the file's bytes to be on the disk and closes it; 0 or the errno.
int flush(Staged& file)
{
    int error = ::fsync(file.descriptor) != 0 ? errno : 0;
    if (error == 0 && ::fstat(file.descriptor, &file.status) != 0) {
        error = errno;
    }
    const int descriptor = file.descriptor;
    file.descriptor = -1;
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

} // namespace

void AtomicFileBatch::add(fs::path destination, Bytes data, mode_t permissions)
{
    files_.push_back({ std::move(destination), std::move(data), permissions });
}

std::vector<struct stat> AtomicFileBatch::commit()
{
    const std::vector<File> files = std::move(files_);
    files_.clear();
    std::vector<Staged> staged;
    staged.reserve(files.size());
    for (const File& file : files) {
        staged.push_back({ file.destination, AtomicFileStaging::pathBeside(file.destination) });
        if (const int error = stage(staged.back(), file.data, file.permissions)) {
            const bool created = staged.back().descriptor >= 0;
            const fs::path named = created ? file.destination : staged.back().temporary;
            discard(staged, 0);
            fail(created ? "Cannot write file" : "Cannot create temporary file", named, error);
        }
    }
    for (Staged& file : staged) {
        if (const int error = flush(file)) {
            discard(staged, 0);
            fail("Cannot write file", file.destination, error);
        }
    }
    std::set<fs::path> folders;
    std::vector<struct stat> statuses;
    statuses.reserve(staged.size());
    for (std::size_t index = 0; index < staged.size(); ++index) {
        if (::rename(staged[index].temporary.c_str(), staged[index].destination.c_str()) != 0) {
            const int error = errno;
            discard(staged, index);
            for (const fs::path& folder : folders) {
                syncFolder(folder);
            }
            fail("Cannot write file", staged[index].destination, error);
        }
        folders.insert(folderOf(staged[index].destination));
        statuses.push_back(staged[index].status);
    }
    for (const fs::path& folder : folders) {
        syncFolder(folder);
    }
    return statuses;
}

} // namespace Platform
