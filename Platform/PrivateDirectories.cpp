#include "Platform/PrivateDirectories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace Platform {

namespace {

constexpr mode_t privateMode = 0700;

[[noreturn]] void throwFolderError(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// Whether `path` names a folder (through links); false when it is absent.
// Throws when something else stands there or it cannot be inspected.
bool folderExists(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throwFolderError("Cannot inspect folder", path, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        throwFolderError("Not a folder", path, ENOTDIR);
    }
    return true;
}

void makePrivateFolder(const std::filesystem::path& path)
{
    // The umask can only narrow mkdir's mode, so the folder is never open to
    // others, not even for a moment; chmod then gives the owner back what a
    // strict umask took.
    if (::mkdir(path.c_str(), privateMode) != 0) {
        if (errno == EEXIST && folderExists(path)) {
            return; // made meanwhile by someone else: theirs keeps its mode
        }
        throwFolderError("Cannot create folder", path, errno);
    }
    if (::chmod(path.c_str(), privateMode) != 0) {
        throwFolderError("Cannot make folder private", path, errno);
    }
}

void narrowToPrivate(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        throwFolderError("Cannot inspect folder", path, errno);
    }
    if ((status.st_mode & 077) != 0 && status.st_uid == ::geteuid()
        && ::chmod(path.c_str(), (status.st_mode & 07777 & ~mode_t { 077 }) | privateMode) != 0) {
        throwFolderError("Cannot make folder private", path, errno);
    }
}

} // namespace

void createPrivateDirectories(const std::filesystem::path& directory)
{
    const std::filesystem::path folder = directory.lexically_normal();
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path path = folder; !path.empty(); path = path.parent_path()) {
        // "a/b/" normalises to a trailing empty component, which names "a/b".
        if (path.filename().empty() && path.has_relative_path()) {
            continue;
        }
        if (folderExists(path)) {
            break;
        }
        missing.push_back(path);
        if (path == path.parent_path()) {
            break;
        }
    }
    if (missing.empty()) {
        narrowToPrivate(folder);
        return;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        makePrivateFolder(*it);
    }
}

} // namespace Platform
