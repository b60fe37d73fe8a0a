#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelFileError.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/SystemInfo.h"
#include "Platform/Paths.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace Murmuro {

namespace {

// The marker of a usable compiled model: the folder holds the TorchScript
// module the runtime opens. It stands where a compiled CoreML model has its
// "coremldata.bin", whose name the messages keep.
const char* const kCompiledModelMarker = "model.pt";

// What the hub serves for the platform these models were first built for: a
// real "coremldata.bin", which this runtime cannot open. The user can only
// make a usable folder from the published ONNX exports.
const char* const kPlatformBundleFile = "coremldata.bin";
const char* const kConversionHint = " (a compiled bundle of another platform, which cannot run here: write the "
                                    "model folders with scripts/convert-models, as the README's \"Models\" says)";

const AppLogger& loadingLogger()
{
    static const AppLogger instance("DownloadUtils");
    return instance;
}

// Removes `folder` with everything below it. Symbolic links are removed
// themselves, never followed (std::filesystem::remove_all guarantees this,
// at the top as below it): the application links its bundled model folders
// into the cache, and their targets must survive a cache reset.
void removeFolderWithoutFollowingLinks(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool anythingExistsAt(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void report(const DownloadUtils::ProgressHandler& handler, double fraction, DownloadUtils::DownloadPhase phase)
{
    if (handler) {
        handler(DownloadUtils::DownloadProgress { fraction, std::move(phase) });
    }
}

std::string twoDecimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Ensures the repository folder holds every required name, fetching the
// repository when one is missing.
void ensureRepository(Repo repo, const std::filesystem::path& directory, const std::optional<std::string>& variant,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    const std::filesystem::path repoPath = directory / repo.folderName();
    for (const std::string& name : ModelNames::getRequiredModelNames(repo, variant)) {
        if (!anythingExistsAt(repoPath / name)) {
            loadingLogger().info("Models not found in cache at " + repoPath.string());
            DownloadUtils::downloadRepo(repo, directory, variant, progressHandler, cancellation);
            return;
        }
    }
    loadingLogger().info("Found " + repo.folderName() + " locally, no download needed");
    report(progressHandler, 0.5, DownloadUtils::DownloadPhase::downloading(0, 0));
}

// Throws the file error for a requested model that cannot be opened.
void checkModelFolder(const std::filesystem::path& modelPath, const std::string& name)
{
    std::error_code error;
    const auto status = std::filesystem::status(modelPath, error);
    if (!std::filesystem::exists(status)) {
        throw ModelFileError(ModelFileError::Kind::fileNoSuchFile, modelPath, "Model file not found: " + name);
    }
    if (!std::filesystem::is_directory(status)) {
        throw ModelFileError(
            ModelFileError::Kind::fileReadCorruptFile, modelPath, "Model path is not a directory: " + name);
    }
    const std::filesystem::path marker = modelPath / kCompiledModelMarker;
    if (!anythingExistsAt(marker)) {
        const std::string hint = anythingExistsAt(modelPath / kPlatformBundleFile) ? kConversionHint : "";
        loadingLogger().error("Missing coremldata.bin in " + name + hint);
        throw ModelFileError(
            ModelFileError::Kind::fileReadCorruptFile, marker, "Missing coremldata.bin in model: " + name + hint);
    }
}

std::shared_ptr<const Platform::ml::Model> openModel(const std::filesystem::path& modelPath, const std::string& name,
    const Platform::ml::ModelConfiguration& configuration)
{
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<const Platform::ml::Model> model = Platform::ml::Model::load(modelPath, configuration);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    loadingLogger().info(
        "Compiled model " + name + " in " + twoDecimals(elapsed.count()) + " ms :: " + SystemInfo::summary());
    return model;
}

} // namespace

DownloadUtils::LoadedModels DownloadUtils::loadModels(Repo repo, const std::vector<std::string>& modelNames,
    const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits,
    const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    SystemInfo::logOnce(loadingLogger());
    try {
        return loadModelsOnce(repo, modelNames, directory, computeUnits, variant, progressHandler, cancellation);
    } catch (const Platform::CancellationError&) {
        // A stopped load says nothing about the cache; wiping it would only
        // force the next load to fetch everything again.
        throw;
    } catch (const std::exception& error) {
        loadingLogger().warning(std::string("First load failed: ") + error.what());
    }
    loadingLogger().info("Deleting cache and re-downloading\u2026");
    removeFolderWithoutFollowingLinks(directory / repo.folderName());
    return loadModelsOnce(repo, modelNames, directory, computeUnits, variant, progressHandler, cancellation);
}

DownloadUtils::LoadedModels DownloadUtils::loadModelsOnce(Repo repo, const std::vector<std::string>& modelNames,
    const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits,
    const std::optional<std::string>& variant, const ProgressHandler& progressHandler,
    const Platform::CancellationToken& cancellation)
{
    SystemInfo::logOnce(loadingLogger());
    cancellation.throwIfCancelled();
    std::filesystem::create_directories(directory);
    ensureRepository(repo, directory, variant, progressHandler, cancellation);

    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;

    const std::filesystem::path repoPath = directory / repo.folderName();
    const double count = static_cast<double>(modelNames.size());
    LoadedModels models;
    for (std::size_t index = 0; index < modelNames.size(); ++index) {
        const std::string& name = modelNames[index];
        const std::filesystem::path modelPath = repoPath / name;
        checkModelFolder(modelPath, name);
        report(progressHandler, 0.5 + static_cast<double>(index) * 0.5 / count, DownloadPhase::compiling(name));
        cancellation.throwIfCancelled();
        models[name] = openModel(modelPath, name, configuration);
    }
    report(progressHandler, 1.0, DownloadPhase::compiling(""));
    return models;
}

void DownloadUtils::clearModelCache(Repo repo, const std::filesystem::path& directory)
{
    removeFolderWithoutFollowingLinks(directory / repo.folderName());
}

void DownloadUtils::clearAllModelCaches()
{
    removeFolderWithoutFollowingLinks(Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models");
    removeFolderWithoutFollowingLinks(Platform::Paths::homeDirectory() / ".cache" / "murmuro" / "Models");
    loadingLogger().info("All model caches cleared");
}

} // namespace Murmuro
