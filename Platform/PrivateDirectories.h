#pragma once

#include <filesystem>

namespace Platform {

// mkdir -p for the application's own folders under the user's data, config
// and cache homes (and the temporary directory): every folder made here gets
// mode 0700 whatever the umask, as the XDG base directory rules ask, so what
// the application keeps is the user's alone. `directory` itself is the
// application's: when an earlier run left it open to group or others, it is
// narrowed to 0700. Parents that already exist keep their mode (the user's
// ~/.local/share is not ours to change). Symbolic links to folders are
// followed.
//
// Throws std::filesystem::filesystem_error when a folder cannot be made or
// narrowed, or when something other than a folder stands in the way.
void createPrivateDirectories(const std::filesystem::path& directory);

} // namespace Platform
