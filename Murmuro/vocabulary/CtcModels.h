#pragma once

#include "Murmuro/vocabulary/CtcModelVariant.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Murmuro {

// The CTC model pair that scores audio for vocabulary boosting: the mel
// front end and the encoder with its CTC head, with the CTC vocabulary.
// Copies share the loaded models.
//
// A model folder holds "MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc",
// "vocab.json", "tokenizer.json" and "tokenizer_config.json". Every loader
// blocks the calling thread; a cancelled token ends it with
// CancellationError.
struct CtcModels {
    std::shared_ptr<const Platform::ml::Model> melSpectrogram;
    std::shared_ptr<const Platform::ml::Model> encoder;
    Platform::ml::ModelConfiguration configuration;
    // CTC token id to token text; its size is the blank id.
    std::map<int, std::string> vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    bool operator==(const CtcModels&) const = default;

    // The variant's folder in the model cache:
    // <application support>/Murmuro/Models/<repository folder>. Creates
    // nothing.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);

    // Whether `folder` has entries named after both models and "vocab.json".
    static bool modelsExist(const std::filesystem::path& folder);

    // Makes sure the variant's repository is in the cache and returns
    // `target` (default: the variant's cache folder). The repository always
    // lands in the folder named after the variant beside `target`. `force`
    // removes `target` first. Errors of the download and of loading are
    // thrown after one delete-and-retry.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
        bool force = false, const Platform::CancellationToken& token = {});

    // Loads the pair through the model cache whose root is `folder`'s
    // parent (downloading when incomplete) and the vocabulary from `folder`.
    static CtcModels load(
        const std::filesystem::path& folder, CtcModelVariant variant, const Platform::CancellationToken& token = {});

    // Loads what lies in `folder` without touching the cache or the hub. A
    // missing model throws AsrModelsError::modelNotFound; a model that does
    // not load is compiled and loaded again, whose failure is thrown.
    static CtcModels loadDirect(const std::filesystem::path& folder, CtcModelVariant variant);

    static CtcModels downloadAndLoad(const std::optional<std::filesystem::path>& target, CtcModelVariant variant,
        const Platform::CancellationToken& token = {});

    // CPU and Neural Engine, low-precision accumulation allowed; a new value
    // on every call.
    static Platform::ml::ModelConfiguration defaultConfiguration();

    // Ids written as decimal keys (optional sign, digits, 64-bit range) to
    // token texts; other keys are skipped, and a document that is not an
    // object of texts gives an empty map. Throws
    // AsrModelsError::modelNotFound without "vocab.json", the file system's
    // error when it can't be read and Platform::json::DecodingError when it
    // is not JSON.
    static std::map<int, std::string> loadVocabulary(const std::filesystem::path& folder);
};

} // namespace Murmuro
