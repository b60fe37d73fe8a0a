#pragma once

#include "Platform/KindedError.h"
#include "Platform/PlatformError.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Corvale {

enum class FileErrorKind {
    fileReadNoPermission = 257,
    fileWriteUnknown = 512,
    fileWriteNoPermission = 513,
    fileWriteInvalidFileName = 514,
};

// The platform file errors the sealed store raises for its own refusals (as
// opposed to file-system failures, which pass through as
// std::filesystem::filesystem_error). The code is the platform's file error
// number in the domain "NSCocoaErrorDomain"; `path` names the file concerned.
class FileError : public Platform::KindedError<FileErrorKind, Platform::PlatformError> {
public:
    static constexpr const char* domainName = "NSCocoaErrorDomain";

    explicit FileError(Kind kind, std::optional<std::filesystem::path> path = std::nullopt);

    const std::optional<std::filesystem::path>& path() const noexcept { return path_; }

    static std::string description(Kind kind);

private:
    std::optional<std::filesystem::path> path_;
};

} // namespace Corvale
