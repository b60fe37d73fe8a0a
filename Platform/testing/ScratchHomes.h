#pragma once

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Platform::testing {

// Points the process's own XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME
// at fresh folders of a private temporary directory while it lives, so that
// nothing a test or benchmark program stores reaches the user's real
// folders: not what our code writes after the per-test fixture meant for it
// has gone, nor what a library (Qt's settings, the sound server's client)
// writes by itself. Changes the environment: make it first thing in main(),
// before any thread exists, and keep it until main() returns. Removes the
// directory at the end but leaves the variables pointing into it: work that
// outlives main() (a checkpoint still queued on a storage thread while the
// program exits) must find no folder of the user's either.
//
// A program started by one that made its scratch homes (a test that runs
// its own executable as a child) keeps the homes it was given: they are
// scratch folders already, or ones its parent chose for it.
class ScratchHomes {
public:
    ScratchHomes()
    {
        if (const char* given = ::getenv(marker)) {
            root_ = given;
            return;
        }
        owned_ = true;
        std::string pattern = (std::filesystem::temp_directory_path() / "corvale-homes-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        for (std::size_t index = 0; index < variables.size(); ++index) {
            std::filesystem::create_directories(root_ / folders[index]);
            ::setenv(variables[index], (root_ / folders[index]).c_str(), 1);
        }
        ::setenv(marker, root_.c_str(), 1);
    }

    ~ScratchHomes()
    {
        if (!owned_) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    ScratchHomes(const ScratchHomes&) = delete;
    ScratchHomes& operator=(const ScratchHomes&) = delete;

    // The private directory; a program may keep further scratch folders in
    // it (a home, a runtime folder). In a program that kept the homes it was
    // given, its parent's.
    const std::filesystem::path& root() const noexcept { return root_; }

private:
    static constexpr const char* marker = "CORVALE_SCRATCH_HOMES";
    static constexpr std::array<const char*, 3> variables { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" };
    static constexpr std::array<const char*, 3> folders { "data", "config", "cache" };

    std::filesystem::path root_;
    // Made by this object, and removed with it.
    bool owned_ = false;
};

} // namespace Platform::testing
