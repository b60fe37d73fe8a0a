#pragma once

#include "Platform/Clock.h"

#include <filesystem>
#include <vector>

namespace Corvale {

// The folders that keep the files sealed under a master key the keychain no
// longer has: "<scope folder>-lost-key-<local date and time>[-n]", 0700,
// never emptied by the application but on "delete all data". They are on the
// file system the files are on, so the files move into them by renaming:
// beside the scope folder where it really is (a symbolic link followed), or
// inside it where beside is another file system (the scope folder is a mount
// point) or cannot be written. Folders of earlier versions lie beside the
// link itself.
//
// Each folder tells whether the user has seen where it is: until they
// dismiss the notice that names it, every start names it again, so a move
// cut short, or a quit before the notice was seen, hides no folder.
class LostKeyFolders {
public:
    // A new empty folder for the files of `scopeFolder`, named after `now`.
    // Throws SetAsideError when none can be made.
    static std::filesystem::path make(const std::filesystem::path& scopeFolder, Platform::Clock::TimePoint now);

    // Every such folder of `scopeFolder`, wherever it lies, in name order.
    static std::vector<std::filesystem::path> all(const std::filesystem::path& scopeFolder);

    // Those of all() whose notice the user has not dismissed.
    static std::vector<std::filesystem::path> unacknowledged(const std::filesystem::path& scopeFolder);

    // The user dismissed the notice naming `folders`; one gone meanwhile is
    // skipped. Throws std::filesystem::filesystem_error.
    static void acknowledge(const std::vector<std::filesystem::path>& folders);

    // Removes every one with its files, stopping at the first failure
    // (std::filesystem::filesystem_error).
    static void removeAll(const std::filesystem::path& scopeFolder);

    // The mark, inside a folder, that its notice was dismissed.
    static constexpr const char* acknowledgedMarkName = ".notice-dismissed";
};

} // namespace Corvale
