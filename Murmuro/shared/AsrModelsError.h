#pragma once

#include "Platform/KindedError.h"

#include <filesystem>
#include <string>

namespace Murmuro {

enum class AsrModelsErrorKind {
    modelNotFound,
    downloadFailed,
    loadingFailed,
    modelCompilationFailed,
};

// Errors of the transducer model set; what() is the fixed English
// description.
class AsrModelsError : public Platform::KindedError<AsrModelsErrorKind> {
public:
    static AsrModelsError modelNotFound(const std::string& name, const std::filesystem::path& location);
    static AsrModelsError downloadFailed(const std::string& detail);
    static AsrModelsError loadingFailed(const std::string& detail);
    static AsrModelsError modelCompilationFailed(const std::string& detail);

    // The model name of `modelNotFound`, the detail of the other cases.
    const std::string& detail() const noexcept { return detail_; }
    // The location of `modelNotFound`; empty otherwise.
    const std::filesystem::path& location() const noexcept { return location_; }
    std::string errorDescription() const { return what(); }

private:
    AsrModelsError(Kind kind, std::string detail, std::filesystem::path location, const std::string& description)
        : KindedError(kind, description)
        , detail_(std::move(detail))
        , location_(std::move(location))
    {
    }

    std::string detail_;
    std::filesystem::path location_;
};

} // namespace Murmuro
