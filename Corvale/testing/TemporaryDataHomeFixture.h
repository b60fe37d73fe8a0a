#pragma once

#include "Platform/Environment.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Corvale {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME, as our code reads them, at fresh
// folders of a private temporary directory for the fixture's lifetime, so
// nothing a test stores reaches the real home; restores both and removes the
// directory afterwards.
class TemporaryDataHomeFixture {
public:
    TemporaryDataHomeFixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvale-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        std::filesystem::create_directories(dataHome());
        std::filesystem::create_directories(configHome());
        dataOverride_.emplace("XDG_DATA_HOME", dataHome().string());
        configOverride_.emplace("XDG_CONFIG_HOME", configHome().string());
    }

    ~TemporaryDataHomeFixture()
    {
        configOverride_.reset();
        dataOverride_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    TemporaryDataHomeFixture(const TemporaryDataHomeFixture&) = delete;
    TemporaryDataHomeFixture& operator=(const TemporaryDataHomeFixture&) = delete;

    const std::filesystem::path& root() const noexcept { return root_; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path configHome() const { return root_ / "config"; }

private:
    std::filesystem::path root_;
    std::optional<Platform::Environment::ScopedOverride> dataOverride_;
    std::optional<Platform::Environment::ScopedOverride> configOverride_;
};

} // namespace Corvale
