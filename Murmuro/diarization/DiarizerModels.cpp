/*
 * Loads the diarizer's segmentation and embedding models, either through DownloadUtils::loadModels
 * from a repository cache or straight from two compiled model folders, and records how long that
 * took. download() does the work for downloadIfNeeded() and the directory form of load(). It fills
 * in the default folder and configuration, gives the loader the folder above the repository, and
 * takes the two models out of the returned map with fromLoadedModels. The two-folder load() never
 * touches the cache.
 */
#include "Murmuro/diarization/DiarizerModels.h"

#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/DiarizerError.h"
#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/shared/Repo.h"
#include "Platform/Environment.h"
#include "Platform/Paths.h"

#include <chrono>
#include <vector>

namespace Murmuro {

namespace {

const AppLogger& modelsLogger()
{
    // A function-local static, built once on first use; C++ makes that initialization thread-safe.
    static const AppLogger instance("DiarizerModels");
    return instance;
}

double loadingSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The models root one level above a repository folder; a trailing separator
// names the same folder, not a child of it.
std::filesystem::path modelsRootAbove(std::filesystem::path repositoryFolder)
{
    // "/a/Models/repo/" has no filename, so it first becomes "/a/Models/repo" and the root becomes
    // "/a/Models". Without this step, parent_path of the trailing-separator form would give
    // "/a/Models/repo" itself.
    if (!repositoryFolder.has_filename() && repositoryFolder.has_parent_path()) {
        repositoryFolder = repositoryFolder.parent_path();
    }
    return repositoryFolder.parent_path();
}

} // namespace

const std::set<std::string>& DiarizerModels::requiredModelNames()
{
    // Copied once into a static so the returned reference stays valid for the whole program.
    static const std::set<std::string> names = ModelNames::Diarizer::requiredModels;
    return names;
}

DiarizerModels DiarizerModels::download(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    modelsLogger().info("Checking for diarizer models...");
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path repositoryFolder = directory.value_or(defaultModelsDirectory());
    const Platform::ml::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    // The set's ordering makes the name list sorted.
    const std::vector<std::string> names(requiredModelNames().begin(), requiredModelNames().end());
    const DownloadUtils::LoadedModels loaded = DownloadUtils::loadModels(Repo::diarizer, names,
        modelsRootAbove(repositoryFolder), chosen.computeUnits, std::nullopt, progressHandler, cancellation);
    // The time covers checking, any download and loading, all measured from before the loader
    // call.
    return fromLoadedModels(loaded, loadingSecondsSince(start));
}

DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    return download(directory, configuration, progressHandler, cancellation);
}

DiarizerModels DiarizerModels::load(const std::optional<std::filesystem::path>& directory,
    const std::optional<Platform::ml::ModelConfiguration>& configuration,
    const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)
{
    // The default is resolved here and again in download(); both give the same folder.
    return download(directory.value_or(defaultModelsDirectory()), configuration, progressHandler, cancellation);
}

DiarizerModels DiarizerModels::load(const std::filesystem::path& localSegmentationModel,
    const std::filesystem::path& localEmbeddingModel,
    const std::optional<Platform::ml::ModelConfiguration>& configuration)
{
    modelsLogger().info("Loading predownloaded models");
    const Platform::ml::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    // The timer starts after the configuration is chosen, so it covers only the two loads. An
    // exception from the segmentation load means the embedding model is never opened.
    const auto start = std::chrono::steady_clock::now();
    DiarizerModels models;
    models.segmentationModel = Platform::ml::Model::load(localSegmentationModel, chosen);
    models.embeddingModel = Platform::ml::Model::load(localEmbeddingModel, chosen);
    models.compilationDuration = loadingSecondsSince(start);
    return models;
}

DiarizerModels DiarizerModels::fromLoadedModels(const DownloadUtils::LoadedModels& models, double compilationDuration)
{
    const auto segmentation = models.find(ModelNames::Diarizer::segmentationFile);
    const auto embedding = models.find(ModelNames::Diarizer::embeddingFile);
    // A missing key and a null entry are both treated as a missing model.
    if (segmentation == models.end() || !segmentation->second || embedding == models.end() || !embedding->second) {
        throw DiarizerError::modelDownloadFailed();
    }
    return DiarizerModels { segmentation->second, embedding->second, compilationDuration };
}

std::filesystem::path DiarizerModels::defaultModelsDirectory()
{
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models" / Repo(Repo::diarizer).folderName();
}

Platform::ml::ModelConfiguration DiarizerModels::defaultConfiguration()
{
    Platform::ml::ModelConfiguration configuration;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    configuration.computeUnits = Platform::Environment::value("CI") ? Platform::ml::ComputeUnits::cpuAndNeuralEngine
                                                                    : Platform::ml::ComputeUnits::all;
    return configuration;
}

} // namespace Murmuro
