#pragma once

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <optional>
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
// before any thread exists, and keep it until main() returns. Puts the
// previous values back and removes the directory at the end.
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
            const char* previous = ::getenv(variables[index]);
            previous_[index] = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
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
        ::unsetenv(marker);
        for (std::size_t index = 0; index < variables.size(); ++index) {
            if (previous_[index]) {
                ::setenv(variables[index], previous_[index]->c_str(), 1);
            } else {
                ::unsetenv(variables[index]);
            }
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
    std::array<std::optional<std::string>, 3> previous_;
};

} // namespace Platform::testing
