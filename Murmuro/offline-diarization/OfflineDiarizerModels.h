#pragma once

#include "Murmuro/shared/DownloadUtils.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The model set of whole-recording diarization and the PLDA psi vector, as
// kept in the "speaker-diarization-coreml" folder under a models root:
// "Segmentation", "Embedding" and "PldaRho" run on all compute units,
// "FBank" on the CPU only, whatever the caller asks for. Psi comes from
// "plda-parameters.json" (tensors.psi.data_base64: little-endian float32
// values in Base64).
//
// An immutable value: copies share the loaded models.
struct OfflineDiarizerModels {
    std::shared_ptr<const Platform::ml::Model> segmentationModel;
    std::shared_ptr<const Platform::ml::Model> fbankModel;
    std::shared_ptr<const Platform::ml::Model> embeddingModel;
    std::shared_ptr<const Platform::ml::Model> pldaRhoModel;
    // One value per PLDA dimension; VBx falls back when it is not 128 long.
    std::vector<double> pldaPsi;
    // Seconds of one load, from the first model fetch to the end of the psi
    // read, downloads included.
    double compilationDuration = 0;

    // Makes sure the named compiled models are in the repository folder under
    // `root` (fetching them when missing) and opens them with the compute
    // units; DownloadUtils::loadModels for the diarizer repository and the
    // "offline" variant, unless a caller puts its own in place.
    using ModelFetch = std::function<DownloadUtils::LoadedModels(const std::vector<std::string>& modelNames,
        const std::filesystem::path& root, Platform::ml::ComputeUnits computeUnits,
        const DownloadUtils::ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation)>;

    // <application support>/Murmuro/Models; creates nothing.
    static std::filesystem::path defaultModelsDirectory();

    // Loads the set from `directory` (defaultModelsDirectory() when absent):
    // segmentation, embedding and PLDA rho in one fetch, then FBank in a
    // second; the progress handler sees both. `configuration` is not
    // consulted: every model's compute units are fixed. Blocks its caller.
    // Throws OfflineDiarizationError (modelNotLoaded for a model the fetch
    // did not give, processingFailed for a missing or undecodable psi), the
    // fetch's errors, std::filesystem::filesystem_error for an unreadable psi
    // file and nlohmann::json::exception for one that is not JSON.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {}, const ModelFetch& fetch = {});

private:
    static std::vector<double> loadPLDAPsi(const std::filesystem::path& root);
};

} // namespace Murmuro
