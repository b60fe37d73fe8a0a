/*
 * Makes, finds, marks and removes the folders holding files set aside under a lost master key.
 * make() tries each parent from parentsFor() in turn and creates the first free name there. all()
 * scans every place from placesOf() for directories carrying the scope folder's name prefix;
 * unacknowledged(), acknowledge() and removeAll() build on all(). The acknowledged mark is an
 * empty file written atomically inside a folder.
 */
#include "Corvale/storage/LostKeyFolders.h"

#include "Corvale/storage/SetAsideError.h"
#include "Platform/AtomicFileWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <string>
#include <system_error>

namespace Corvale {

namespace fs = std::filesystem;

namespace {

std::string namePrefix(const fs::path& scopeFolder)
{
    // Example: scope folder "/data/sessions" gives the prefix "sessions-lost-key-".
    return scopeFolder.filename().string() + "-lost-key-";
}

std::string stampOf(Platform::Clock::TimePoint now)
{
    // Seconds resolution, local time: two set-asides within one second share a base, and
    // makeUnder() then adds "-2".
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    // Fixed-width digits for four-digit years, so the text order that all() sorts by is time
    // order.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

bool onOneFileSystem(const fs::path& one, const fs::path& other)
{
    struct stat first { };
    struct stat second { };
    // Equal devices mean files can be moved by renaming; a failed stat counts as different,
    // leaving only the inside place.
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev;
}

// Where a new folder may go, best first: beside the scope folder where it
// really is, then inside it.
std::vector<fs::path> parentsFor(const fs::path& scopeFolder)
{
    // The throwing canonical(): a scope folder that does not exist raises filesystem_error out of
    // make().
    const fs::path real = fs::canonical(scopeFolder);
    std::vector<fs::path> parents;
    if (onOneFileSystem(real, real.parent_path())) {
        parents.push_back(real.parent_path());
    }
    // Inside the scope folder is always the last resort, since it is on its own file system.
    parents.push_back(real);
    return parents;
}

// Every folder a set-aside may have used, each once.
std::vector<fs::path> placesOf(const fs::path& scopeFolder)
{
    // The link's own parent comes first, where earlier versions put folders; when canonical()
    // fails, only it is scanned.
    std::vector<fs::path> places { scopeFolder.parent_path() };
    std::error_code error;
    const fs::path real = fs::canonical(scopeFolder, error);
    if (!error) {
        places.push_back(real.parent_path());
        places.push_back(real);
    }
    std::vector<fs::path> unique;
    std::set<fs::path> seen;
    for (const fs::path& place : places) {
        // Places are compared after weakly_canonical(), so one directory reached through a link
        // and through its real path is scanned once.
        if (seen.insert(fs::weakly_canonical(place, error)).second) {
            unique.push_back(place);
        }
    }
    return unique;
}

// A new folder named `base` (or "-2", "-3" … after it) in `parent`; 0 or
// the errno of the failure.
int makeUnder(const fs::path& parent, const std::string& base, fs::path& made)
{
    for (int suffix = 1;; ++suffix) {
        const fs::path folder = parent / (suffix == 1 ? base : base + "-" + std::to_string(suffix));
        // mkdir creates atomically, so a name taken meanwhile fails with EEXIST and the next
        // suffix is tried; any other errno abandons this parent.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            made = folder;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
}

} // namespace

fs::path LostKeyFolders::make(const fs::path& scopeFolder, Platform::Clock::TimePoint now)
{
    const std::string base = namePrefix(scopeFolder) + stampOf(now);
    const std::vector<fs::path> parents = parentsFor(scopeFolder);
    int failure = 0;
    for (const fs::path& parent : parents) {
        fs::path made;
        failure = makeUnder(parent, base, made);
        if (failure == 0) {
            return made;
        }
    }
    // Reports the errno of the last parent tried, with the path under the first one.
    throw SetAsideError(parents.front() / base, failure);
}

std::vector<fs::path> LostKeyFolders::all(const fs::path& scopeFolder)
{
    const std::string prefix = namePrefix(scopeFolder);
    std::vector<fs::path> folders;
    for (const fs::path& place : placesOf(scopeFolder)) {
        std::error_code error;
        // With an error_code, a missing or unreadable place yields no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator(place, error)) {
            const std::string name = entry.path().filename().string();
            // symlink_status(): a symbolic link bearing the prefix is not taken for a folder.
            if (name.starts_with(prefix) && fs::is_directory(entry.symlink_status())) {
                folders.push_back(entry.path());
            }
        }
    }
    // Sorting by name alone interleaves folders from different places by their time stamps.
    std::sort(folders.begin(), folders.end(),
        [](const fs::path& one, const fs::path& other) { return one.filename() < other.filename(); });
    return folders;
}

std::vector<fs::path> LostKeyFolders::unacknowledged(const fs::path& scopeFolder)
{
    std::vector<fs::path> folders = all(scopeFolder);
    std::erase_if(
        folders, [](const fs::path& folder) { return fs::exists(fs::symlink_status(folder / acknowledgedMarkName)); });
    return folders;
}

void LostKeyFolders::acknowledge(const std::vector<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        // A folder gone or replaced by a non-directory is skipped rather than refused.
        if (fs::is_directory(fs::symlink_status(folder))) {
            Platform::AtomicFileWriter::write(folder / acknowledgedMarkName, {});
        }
    }
}

void LostKeyFolders::removeAll(const fs::path& scopeFolder)
{
    for (const fs::path& folder : all(scopeFolder)) {
        // The throwing remove_all(), so the first failure ends the loop with later folders left.
        fs::remove_all(folder);
    }
}

} // namespace Corvale
