#pragma once

#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/ModelNames.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Murmuro {

// The loaded Kokoro model variants, and where the synthesis files are cached.
// An immutable value that shares its models; safe to pass between threads.
class TtsModels {
public:
    using Variant = ModelNames::TTS::Variant;
    using ModelMap = std::map<Variant, std::shared_ptr<const Platform::ml::Model>>;

    TtsModels() = default;
    explicit TtsModels(ModelMap models);

    const ModelMap& kokoroModels() const noexcept { return kokoroModels_; }
    std::set<Variant> availableVariants() const;
    // Null when the variant is not loaded.
    std::shared_ptr<const Platform::ml::Model> model(Variant variant) const;

    // The synthesis cache root (SynthesisCacheRoot::directory()): where the
    // application places the Kokoro files of its resources. Throws
    // std::filesystem::filesystem_error when it cannot be created.
    static std::filesystem::path cacheDirectoryURL();
    // The same root, for the engine's own Kokoro code.
    static std::filesystem::path getCacheDirectory();

    // Prediction options that hand the model no output buffers.
    static Platform::ml::PredictionOptions optimizedPredictionOptions();

    // Loads the variants (both when none or an empty set is given) from
    // "<directory or cache root>/Models/kokoro", fetching the repository from
    // the hub when a package is missing, and warms each loaded model up with
    // one prediction. `from` is ignored: the files always come from the
    // Kokoro repository. Errors: those of DownloadUtils::loadModels (after
    // its one retry), the cache root's, and TTSError::modelNotFound naming a
    // package the load did not return.
    static TtsModels download(const std::optional<std::set<Variant>>& variants = std::nullopt,
        const std::string& from = TtsConstants::defaultRepository,
        const std::optional<std::filesystem::path>& directory = std::nullopt,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

private:
    // Never throws: a failed warm-up is logged and the model kept.
    static void warmUpModel(const Platform::ml::Model& model, Variant variant);

    ModelMap kokoroModels_;
};

} // namespace Murmuro
