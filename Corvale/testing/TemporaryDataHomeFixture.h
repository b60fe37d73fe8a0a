#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Corvale {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders of a private
// temporary directory for the fixture's lifetime, so nothing a test stores
// reaches the real home; restores both variables and removes the directory
// afterwards.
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
        savedData_ = replace("XDG_DATA_HOME", dataHome());
        savedConfig_ = replace("XDG_CONFIG_HOME", configHome());
    }

    ~TemporaryDataHomeFixture()
    {
        restore("XDG_DATA_HOME", savedData_);
        restore("XDG_CONFIG_HOME", savedConfig_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    TemporaryDataHomeFixture(const TemporaryDataHomeFixture&) = delete;
    TemporaryDataHomeFixture& operator=(const TemporaryDataHomeFixture&) = delete;

    const std::filesystem::path& root() const noexcept { return root_; }
    std::filesystem::path dataHome() const { return root_ / "data"; }
    std::filesystem::path configHome() const { return root_ / "config"; }

private:
    static std::optional<std::string> replace(const char* name, const std::filesystem::path& value)
    {
        const char* previous = std::getenv(name);
        std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv(name, value.c_str(), 1);
        return saved;
    }

    static void restore(const char* name, const std::optional<std::string>& saved)
    {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::filesystem::path root_;
    std::optional<std::string> savedData_;
    std::optional<std::string> savedConfig_;
};

} // namespace Corvale
