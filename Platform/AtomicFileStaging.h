#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace Platform {

// The temporary files in which AtomicFileWriter and AtomicFileBatch stage a
// new content before renaming it over its destination. A process killed
// between the two leaves its staged file behind, holding a full copy of
// what it was writing (sealed user data, for the store): nothing else ever
// removes it, so whoever owns a folder sweeps it with removeLeftovers().
//
// A staging file is hidden and lies beside its destination, named
// ".<destination's name>.<16 lower-case hexadecimal digits>.tmp". The fixed
// digits are what set it apart from a user's own ".notes.tmp".
class AtomicFileStaging {
public:
    // A staging file that could not be removed, and why.
    struct NotRemoved {
        std::filesystem::path path;
        std::error_code error;
    };

    struct Sweep {
        std::vector<std::filesystem::path> removed;
        std::vector<NotRemoved> notRemoved;
    };

    // A fresh staging path for `destination`, random so that two writers of
    // one destination never share it.
    static std::filesystem::path pathBeside(const std::filesystem::path& destination);

    // Whether `fileName` (a name, not a path) has the form pathBeside gives.
    static bool isStagingName(std::string_view fileName);

    // Removes the staging files directly in `folder`: regular files with a
    // staging name only, never a folder or a link of such a name, never
    // anything inside a sub-folder. A file that cannot be removed is
    // reported and the sweep goes on; a missing folder has nothing to
    // sweep. A folder that cannot be listed throws
    // std::filesystem::filesystem_error (what was removed before stays
    // removed).
    //
    // Must not run while a write into `folder` may be in progress, in this
    // process or another: it would take the staged file from under the
    // write, which then fails. Callers run it where their writes run (the
    // store on its serial storage executor).
    static Sweep removeLeftovers(const std::filesystem::path& folder);
};

} // namespace Platform
