#pragma once

#include "Murmuro/shared/DownloadUtils.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Murmuro {

// The online diarizer's model pair: pyannote-style speaker segmentation and
// WeSpeaker speaker embeddings, loaded from the model cache (downloaded from
// the hub when missing) or from two local compiled model folders. A value;
// copies share the loaded models.
//
// The loaders block their caller; a cancelled token ends them with
// Platform::CancellationError.
struct DiarizerModels {
    std::shared_ptr<const Platform::ml::Model> segmentationModel;
    std::shared_ptr<const Platform::ml::Model> embeddingModel;
    // Seconds spent obtaining both models, download and loading included.
    double compilationDuration = 0;

    // "pyannote_segmentation.mlmodelc" and "wespeaker_v2.mlmodelc".
    static const std::set<std::string>& requiredModelNames();

    // Loads both models from `directory`, the repository folder itself
    // (defaultModelsDirectory() when absent), fetching the repository into
    // it when a model is missing; a cache that fails to load is deleted and
    // fetched once more. The configuration defaults to
    // defaultConfiguration(). Throws what DownloadUtils::loadModels throws
    // on the second failure, and DiarizerError::modelDownloadFailed when a
    // model is still missing.
    static DiarizerModels download(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

    // The same as download(): a complete cache is reused either way.
    static DiarizerModels downloadIfNeeded(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

    // download() from the given folder or the default one.
    static DiarizerModels load(const std::optional<std::filesystem::path>& directory,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

    // Opens two compiled model folders, segmentation first; nothing is
    // downloaded. The first failure to open a model passes through and the
    // second model is not tried.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
        const std::filesystem::path& localEmbeddingModel,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt);

    // The pair out of a loader's map by model file name;
    // DiarizerError::modelDownloadFailed when either is missing.
    static DiarizerModels fromLoadedModels(const DownloadUtils::LoadedModels& models, double compilationDuration);

    // <application support>/Murmuro/Models/speaker-diarization-coreml.
    static std::filesystem::path defaultModelsDirectory();

    // All compute units, or CPU and Neural Engine when the environment has
    // "CI" (whatever its value); low-precision accumulation allowed.
    static Platform::ml::ModelConfiguration defaultConfiguration();
};

} // namespace Murmuro
