#pragma once

#include <filesystem>

namespace Platform::ml {

// Stands in for the platform's model compiler, which turns a model package
// into a compiled model folder. Linux has no compiler: a package folder that
// already holds "model.pt" is copied into a new temporary folder named
// "<package stem>.mlmodelc", which the caller may load and should remove
// when done. Safe to call from any thread.
class ModelCompiler {
public:
    ModelCompiler() = delete;

    // The compiled folder's path. Throws PlatformError (domain "MLModel")
    // when `package` is not a folder holding "model.pt" or the copy fails.
    static std::filesystem::path compileModel(const std::filesystem::path& package);
};

} // namespace Platform::ml
