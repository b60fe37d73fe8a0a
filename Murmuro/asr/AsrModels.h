#pragma once

#include "Murmuro/asr/AsrModelVersion.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Murmuro {

// The transducer model set. An immutable value: copies share the four loaded
// models.
//
// The static operations find, check, fetch and open a set in the engine's
// model cache. A set lives in its repository folder: for a directory D and a
// release R that is D's parent plus R's cache folder name, so D itself when D
// already ends in that name and a sibling of D otherwise. The loading and
// downloading operations block the calling thread and go through
// DownloadUtils::loadModels (with its one delete-and-fetch-again retry);
// its errors pass through unchanged.
struct AsrModels {
    std::shared_ptr<const Platform::ml::Model> encoder;
    std::shared_ptr<const Platform::ml::Model> preprocessor;
    std::shared_ptr<const Platform::ml::Model> decoder;
    std::shared_ptr<const Platform::ml::Model> joint;
    // The compute units the encoder, decoder and joint were loaded with.
    Platform::ml::ModelConfiguration configuration;
    std::map<int, std::string> vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // The preprocessor and the encoder are always separate models.
    bool usesSplitFrontend() const { return true; }

    using ProgressHandler = DownloadUtils::ProgressHandler;

    // Opens the set of `version` for `directory`: the preprocessor on the CPU
    // only, the other three with the configuration's compute units (default:
    // defaultConfiguration()), then the vocabulary. Errors: AsrModelsError
    // (modelNotFound for an absent vocabulary, loadingFailed for one that is
    // unreadable or not an object of token texts) and the loader's errors.
    static AsrModels load(const std::filesystem::path& directory,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        AsrModelVersion version = AsrModelVersion::v3, const ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});
    static AsrModels loadFromCache(const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        AsrModelVersion version = AsrModelVersion::v3, const ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});
    // `load` of release v3 from the directory, or from the default cache.
    static AsrModels loadWithAutoRecovery(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        const ProgressHandler& progressHandler = {}, const Platform::CancellationToken& cancellation = {});
    // `enableFP16` has no effect.
    static AsrModels loadWithANEOptimization(const std::optional<std::filesystem::path>& directory = std::nullopt,
        bool enableFP16 = true, const Platform::CancellationToken& cancellation = {});

    // Fetches, opens once and releases every model of the set unless the set
    // is present (or `force`, which first deletes the repository folder).
    // Returns the target directory (default: defaultCacheDirectory(version)).
    static std::filesystem::path download(const std::optional<std::filesystem::path>& directory = std::nullopt,
        bool force = false, AsrModelVersion version = AsrModelVersion::v3, const ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});
    static AsrModels downloadAndLoad(const std::optional<std::filesystem::path>& directory = std::nullopt,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt,
        AsrModelVersion version = AsrModelVersion::v3, const ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

    // Whether the repository folder holds the four model folders and the
    // vocabulary file; nothing inside them is examined.
    static bool modelsExist(const std::filesystem::path& directory, AsrModelVersion version);
    // The release is the one whose cache folder name the path contains (in
    // any letter case), v3 when neither does.
    static bool modelsExist(const std::filesystem::path& directory);
    // Whether the four models of the default cache open on the CPU; every
    // problem yields false.
    static bool isModelValid(AsrModelVersion version);

    // CPU and Neural Engine, low-precision GPU accumulation allowed.
    static Platform::ml::ModelConfiguration defaultConfiguration();
    // CPU and Neural Engine (CPU only when the environment holds "CI"),
    // low-precision GPU accumulation as `enableFP16`.
    static Platform::ml::ModelConfiguration optimizedConfiguration(ANEOptimizer::ModelType modelType, bool enableFP16);
    static Platform::ml::PredictionOptions optimizedPredictionOptions();

    // "Murmuro/Models/<cache folder of the release>" in the application
    // support directory.
    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);
    static std::filesystem::path defaultCacheDirectory();

    // The token table of a vocabulary file: a JSON object of texts keyed by
    // token id. A key counts only as the canonical decimal of an id ("7",
    // "-3"; not "+7", "07" or " 7"), so no two keys can name one id; other
    // keys are skipped. None when the document is anything but an object of
    // texts. Throws Platform::json::DecodingError for text that is no JSON.
    // The one reader of vocabularies, for the engine and the application.
    static std::optional<std::map<int, std::string>> vocabularyFromJson(const std::string& text);

private:
    static std::optional<AsrModelVersion> inferredVersion(const std::filesystem::path& directory);
    static std::map<int, std::string> loadVocabulary(const std::filesystem::path& directory, AsrModelVersion version);
};

} // namespace Murmuro
