#pragma once

#include "Platform/PlatformError.h"

#include <filesystem>
#include <string>

namespace Murmuro {

// A compiled model folder that is missing or unusable, found while opening a
// model set from the cache. The code is the platform's file error number in
// the domain "NSCocoaErrorDomain"; `path` names the item that was looked for
// (the model folder, or the marker file inside it); what() is the
// description the loader gives.
class ModelFileError : public Platform::PlatformError {
public:
    enum class Kind {
        fileNoSuchFile = 4,
        fileReadCorruptFile = 259,
    };

    static constexpr const char* domainName = "NSCocoaErrorDomain";

    ModelFileError(Kind kind, std::filesystem::path path, const std::string& description);

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    Kind kind_;
    std::filesystem::path path_;
};

} // namespace Murmuro
