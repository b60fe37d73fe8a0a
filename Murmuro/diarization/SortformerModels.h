#pragma once

#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Murmuro {

// The Sortformer diarizer's one model (which also yields the chunk's
// pre-encoder embeddings) and its six input arrays, allocated once and
// overwritten by every call: "chunk" [1, chunkMelFrames, melFeatures],
// "fifo" [1, fifoLen, preEncoderDims], "spkcache" [1, spkcacheLen,
// preEncoderDims] and their Int32 [1] lengths.
//
// A value: copies share the model and the arrays, so calls on copies must not
// overlap unless a copy took arrays of its own (takeOwnInputArrays); a
// diarizer does that with the set it is given, and makes its calls under its
// lock.
struct SortformerModels {
    // One call's decoded outputs, frame-major.
    struct MainModelOutput {
        // "speaker_preds": numSpeakers per frame, for the cache frames, the
        // FIFO frames and the chunk's frames, in that order.
        std::vector<float> predictions;
        // "chunk_pre_encoder_embs_out": preEncoderDims per chunk frame.
        std::vector<float> chunkEmbeddings;
        // "chunk_pre_encoder_lengths_out": valid diarizer frames of the chunk.
        std::int64_t chunkLength = 0;
    };

    std::shared_ptr<const Platform::ml::Model> mainModel;
    // Seconds spent obtaining the model, download included.
    double compilationDuration = 0;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    Platform::ml::MultiArray chunkArray;
    Platform::ml::MultiArray chunkLengthArray;
    Platform::ml::MultiArray fifoArray;
    Platform::ml::MultiArray fifoLengthArray;
    Platform::ml::MultiArray spkcacheArray;
    Platform::ml::MultiArray spkcacheLengthArray;

    // Allocates the arrays for `config`'s shapes. Throws the optimizer's
    // DiarizerError when that fails, SortformerError::configurationError for
    // an unsupported configuration.
    SortformerModels(
        const SortformerConfig& config, std::shared_ptr<const Platform::ml::Model> main, double compilationDuration);

    // Opens a compiled model folder with all compute units; `configuration`
    // is not used. Open errors pass through.
    static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
        const std::optional<Platform::ml::ModelConfiguration>& configuration = std::nullopt);

    // Fetches, unless cached, only the bundle that fits `config` from the
    // hub into `cacheDirectory` (default: <application support>/Murmuro/
    // Models) and opens it. Throws SortformerError::modelLoadFailed before
    // any download when no bundle fits, or when the loader returns no model
    // under the bundle's name; DownloadUtils::loadModels's errors pass
    // through. Blocks; a cancelled token ends it with CancellationError.
    static SortformerModels loadFromHuggingFace(const SortformerConfig& config,
        const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
        Platform::ml::ComputeUnits computeUnits = Platform::ml::ComputeUnits::all,
        const DownloadUtils::ProgressHandler& progressHandler = {},
        const Platform::CancellationToken& cancellation = {});

    // Replaces the optimizer and the six arrays by new, zeroed ones of the
    // same shapes, so that this value no longer shares them with the copies
    // it was made from or gave. Throws the optimizer's DiarizerError when
    // that fails (the value is then unchanged).
    void takeOwnInputArrays();

    // Low-precision accumulation allowed; all compute units, or CPU and
    // Neural Engine when the environment has "CI" (whatever its value).
    static Platform::ml::ModelConfiguration defaultConfiguration();

    // Stages the chunk's mel features (frame-major, `chunkLength` valid mel
    // frames), the cache and the FIFO (embeddings and frame counts), zeroing
    // what they leave of each array, predicts and decodes. `config` is not
    // consulted. Throws SortformerError::inferenceFailed for missing
    // outputs, invalidState for a count beyond 32 bits; prediction errors
    // pass through.
    MainModelOutput runMainModel(std::span<const float> chunk, std::int64_t chunkLength,
        std::span<const float> spkcache, std::int64_t spkcacheLength, std::span<const float> fifo,
        std::int64_t fifoLength, const SortformerConfig& config);
};

} // namespace Murmuro
