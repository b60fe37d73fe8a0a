#pragma once

#include <filesystem>
#include <string>

namespace Platform::ml {

// The loader's one error for a model file it does not load: PlatformError of
// domain "MLModel" saying "Failed to load model <file>: <reason>", whichever
// step (the archive, its admission, its trial, its import) refused it.
class ModelLoadFailure {
public:
    static std::string text(const std::filesystem::path& file, const std::string& reason);
    [[noreturn]] static void raise(const std::filesystem::path& file, const std::string& reason);
};

} // namespace Platform::ml
