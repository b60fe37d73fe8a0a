/*
 * Resolves the home folder and the XDG base folders, reading the environment anew on each call.
 * Each variable passes one check that drops unset, empty or relative values, and then a fixed
 * fallback applies: a folder under home, or /tmp. Home itself falls back to the password database,
 * and finally to the root.
 */
#include "Platform/Paths.h"

#include "Platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Paths {

namespace {

std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name)
{
    const std::optional<std::string> value = Environment::value(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path path(*value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

std::filesystem::path homeFromPasswordDatabase()
{
    // sysconf may return -1 when there is no fixed limit; 16384 bytes then serves as the buffer
    // size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when no entry exists, so both are checked, and an
    // empty pw_dir counts as missing too.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr
        && result->pw_dir != nullptr && *result->pw_dir != '\0') {
        return result->pw_dir;
    }
    // No usable entry at all (a stripped container): the root keeps paths
    // absolute rather than silently relative to the working directory.
    return "/";
}

} // namespace

std::filesystem::path homeDirectory()
{
    if (auto home = absoluteFromEnvironment("HOME")) {
        return *home;
    }
    return homeFromPasswordDatabase();
}

std::filesystem::path applicationSupportDirectory()
{
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME")) {
        return *data;
    }
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path configurationDirectory()
{
    if (auto configuration = absoluteFromEnvironment("XDG_CONFIG_HOME")) {
        return *configuration;
    }
    return homeDirectory() / ".config";
}

std::filesystem::path cachesDirectory()
{
    if (auto cache = absoluteFromEnvironment("XDG_CACHE_HOME")) {
        return *cache;
    }
    return homeDirectory() / ".cache";
}

std::filesystem::path temporaryDirectory()
{
    if (auto tmp = absoluteFromEnvironment("TMPDIR")) {
        return *tmp;
    }
    return "/tmp";
}

} // namespace Platform::Paths
