#pragma once

#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/streaming/EmbeddingWeights.h"
#include "Murmuro/streaming/Qwen3AsrVariant.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace Murmuro {

// The four files the Qwen3 recogniser runs on, loaded. Copies share the
// models and the embedding table.
//
// A model directory holds "qwen3_asr_audio_encoder.mlmodelc" and
// "qwen3_asr_decoder_stateful.mlmodelc" (or either as a ".mlpackage", which
// the first load compiles and stores beside it), "qwen3_asr_embeddings.bin"
// and "vocab.json" (token text to id). Every operation blocks the calling
// thread and keeps no shared state; a cancelled token ends a download with
// CancellationError.
struct Qwen3AsrModels {
    using Vocabulary = std::unordered_map<std::int64_t, std::string>;

    std::shared_ptr<const Platform::ml::Model> audioEncoder;
    // Stateful: its key-value cache lives in a ModelState per transcription.
    std::shared_ptr<const Platform::ml::Model> decoderStateful;
    std::shared_ptr<const EmbeddingWeights> embeddingWeights;
    // Token id to its text in the byte-level encoding.
    Vocabulary vocabulary;

    // Loads the encoder, then the decoder, then the embedding table and the
    // vocabulary. Throws Qwen3AsrError::modelNotFound for a missing file (the
    // model's base name, or the file name), the errors of EmbeddingWeights
    // and loadVocabulary, and the runtime's and file system's errors.
    static Qwen3AsrModels load(const std::filesystem::path& directory, Platform::ml::ComputeUnits computeUnits);

    // Makes sure the variant's files are in `directory` (default: the
    // variant's cache folder) and returns it. Without `force` a complete
    // directory is returned as it is, without asking the hub; with it the
    // directory is deleted first. The hub's files are fetched into the
    // models root when the directory is the variant's folder below some
    // root, and otherwise into a staging folder beside the directory and
    // moved into it. The download's errors pass through unchanged.
    static std::filesystem::path download(Qwen3AsrVariant variant,
        const std::optional<std::filesystem::path>& directory = std::nullopt, bool force = false,
        const DownloadUtils::ProgressHandler& progressHandler = {}, const Platform::CancellationToken& token = {});

    // download without force, then load.
    static Qwen3AsrModels downloadAndLoad(Qwen3AsrVariant variant,
        const std::optional<std::filesystem::path>& directory = std::nullopt,
        Platform::ml::ComputeUnits computeUnits = Platform::ml::ComputeUnits::all,
        const DownloadUtils::ProgressHandler& progressHandler = {}, const Platform::CancellationToken& token = {});

    // <application support>/Murmuro/Models/<the variant's repository folder>.
    static std::filesystem::path defaultCacheDirectory(Qwen3AsrVariant variant);

    // Whether both compiled models, the embedding file and "vocab.json" are
    // in `directory`; packages do not count.
    static bool modelsExist(const std::filesystem::path& directory);

    // "vocab.json" of `directory` inverted to id → text (of two texts with one
    // id, one is kept). Throws Qwen3AsrError::modelNotFound("vocab.json") when
    // it is missing, Platform::json::DecodingError when it is not JSON and
    // Qwen3AsrError::invalidVocabulary when it is not an object of integers.
    static Vocabulary loadVocabulary(const std::filesystem::path& directory);

private:
    static std::filesystem::path modelsRootDirectory();
    static std::shared_ptr<const Platform::ml::Model> loadModel(const std::string& baseName,
        const std::filesystem::path& directory, const Platform::ml::ModelConfiguration& configuration);
    static std::shared_ptr<const EmbeddingWeights> loadEmbeddingWeights(const std::filesystem::path& directory);
};

} // namespace Murmuro
