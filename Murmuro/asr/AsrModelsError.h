#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Murmuro {

// Errors of the transducer model set; what() is the fixed English
// description.
class AsrModelsError : public std::runtime_error {
public:
    enum class Kind {
        modelNotFound,
        downloadFailed,
        loadingFailed,
        modelCompilationFailed,
    };

    static AsrModelsError modelNotFound(const std::string& name, const std::filesystem::path& location);
    static AsrModelsError downloadFailed(const std::string& detail);
    static AsrModelsError loadingFailed(const std::string& detail);
    static AsrModelsError modelCompilationFailed(const std::string& detail);

    Kind kind() const noexcept { return kind_; }
    // The model name of `modelNotFound`, the detail of the other cases.
    const std::string& detail() const noexcept { return detail_; }
    // The location of `modelNotFound`; empty otherwise.
    const std::filesystem::path& location() const noexcept { return location_; }
    std::string errorDescription() const { return what(); }

private:
    AsrModelsError(Kind kind, std::string detail, std::filesystem::path location, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail)), location_(std::move(location))
    {
    }

    Kind kind_;
    std::string detail_;
    std::filesystem::path location_;
};

} // namespace Murmuro
