/*
 * Turns a model package folder into a loadable compiled folder by checking it holds "model.pt" and
 * copying it whole into a fresh, uniquely named temporary folder.
 */
#include "Platform/ml/ModelCompiler.h"

#include "Platform/Paths.h"
#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"

#include <system_error>

namespace Platform::ml {

std::filesystem::path ModelCompiler::compileModel(const std::filesystem::path& package)
{
    std::error_code error;
    // Checked before anything is created, so a package without "model.pt" leaves no temporary
    // folder behind; this failure carries code 0.
    if (!std::filesystem::is_regular_file(package / "model.pt", error)) {
        throw PlatformError(
            "MLModel", 0, "Cannot compile model at " + package.string() + ": no model.pt in a package folder");
    }
    // A random UUID per call keeps concurrent compiles of one package apart, e.g. "Foo.pkg"
    // becomes ".../compiled-<uuid>/Foo.mlmodelc".
    const std::filesystem::path compiled = Paths::temporaryDirectory() / ("compiled-" + Uuid::random().uuidString())
        / (package.stem().string() + ".mlmodelc");
    std::filesystem::create_directories(compiled, error);
    // The copy runs only when creation succeeded, so one error check reports whichever step
    // failed.
    if (!error) {
        std::filesystem::copy(package, compiled, std::filesystem::copy_options::recursive, error);
    }
    if (error) {
        throw PlatformError(
            "MLModel", error.value(), "Cannot compile model at " + package.string() + ": " + error.message());
    }
    return compiled;
}

} // namespace Platform::ml
