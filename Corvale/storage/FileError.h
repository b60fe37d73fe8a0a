#pragma once

#include "Platform/PlatformError.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Corvale {

// The platform file errors the sealed store raises for its own refusals (as
// opposed to file-system failures, which pass through as
// std::filesystem::filesystem_error). The code is the platform's file error
// number in the domain "NSCocoaErrorDomain"; `path` names the file concerned.
class FileError : public Platform::PlatformError {
public:
    enum class Kind {
        fileReadNoPermission = 257,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        fileWriteInvalidFileName = 514,
    };

    static constexpr const char* domainName = "NSCocoaErrorDomain";

    explicit FileError(Kind kind, std::optional<std::filesystem::path> path = std::nullopt);

    Kind kind() const noexcept { return kind_; }
    const std::optional<std::filesystem::path>& path() const noexcept { return path_; }

    static std::string description(Kind kind);

private:
    Kind kind_;
    std::optional<std::filesystem::path> path_;
};

} // namespace Corvale
