#pragma once

#include <filesystem>

// Where per-user files live on a Linux desktop, following the XDG base
// directory rules. Each call reads the environment (Platform::Environment) afresh; a variable that is
// unset, empty or not an absolute path is ignored, as the XDG rules require.
namespace Platform::Paths {

// The user's home directory: $HOME, else the password database's entry.
std::filesystem::path homeDirectory();

// Long-lived application data (models, stores): $XDG_DATA_HOME, else
// ~/.local/share.
std::filesystem::path applicationSupportDirectory();

// Settings: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configurationDirectory();

// Data that can be rebuilt at any time: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cachesDirectory();

// Short-lived files: $TMPDIR, else /tmp.
std::filesystem::path temporaryDirectory();

} // namespace Platform::Paths
