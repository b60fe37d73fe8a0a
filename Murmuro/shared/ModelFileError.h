#pragma once

#include "Platform/KindedError.h"
#include "Platform/PlatformError.h"

#include <filesystem>
#include <string>

namespace Murmuro {

enum class ModelFileErrorKind {
    fileNoSuchFile = 4,
    fileReadCorruptFile = 259,
};

// A compiled model folder that is missing or unusable, found while opening a
// model set from the cache. The code is the platform's file error number in
// the domain "NSCocoaErrorDomain"; `path` names the item that was looked for
// (the model folder, or the marker file inside it); what() is the
// description the loader gives.
class ModelFileError : public Platform::KindedError<ModelFileErrorKind, Platform::PlatformError> {
public:
    static constexpr const char* domainName = "NSCocoaErrorDomain";

    ModelFileError(Kind kind, std::filesystem::path path, const std::string& description);

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace Murmuro
