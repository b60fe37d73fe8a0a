#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/offline-diarization/SegmentationChunk.h"
#include "Murmuro/offline-diarization/SegmentationOutput.h"
#include "Murmuro/offline-diarization/TimedEmbedding.h"
#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/StreamingAudioSampleSource.h"
#include "Platform/CancellationToken.h"
#include "Platform/Channel.h"
#include "Platform/ml/FeatureDescription.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// Turns the per-window speaker activity of segmentation into PLDA-projected
// speaker embeddings: FBANK features per window, then one Embedding
// prediction per usable local-speaker mask, then PLDA in batches.
//
// Model contract, checked at construction from the models' descriptions:
// FBank takes "audio" (one window's samples, then zeros) and gives
// "fbank_features"; Embedding takes those features and "weights" (one
// speaker's per-frame mask, then zeros) and gives "embedding" (256 values
// for PLDA), of any element type.
//
// A value: copies share the models and the pool of mask buffers, so one
// extraction runs on an extractor and its copies at a time.
class OfflineEmbeddingExtractor {
public:
    using Shape = Platform::ml::MultiArray::Shape;

    // Logs at error level and throws OfflineDiarizationError::processingFailed
    // with the same text when a model breaks the contract (the first broken
    // rule decides), and invalidConfiguration for a window length that is not
    // finite or does not fit 64 bits.
    OfflineEmbeddingExtractor(std::shared_ptr<const Platform::ml::Model> fbankModel,
        std::shared_ptr<const Platform::ml::Model> embeddingModel, PLDATransform pldaTransform,
        OfflineDiarizerConfig config);

    // The chunks of a finished segmentation, fed through a channel to the
    // stream form. Throws processingFailed for a negative chunk count, and
    // what the stream form throws.
    std::vector<TimedEmbedding> extractEmbeddings(const std::vector<float>& audio,
        const SegmentationOutput& segmentation, const Platform::CancellationToken& cancellation = {}) const;

    // Reads windows as segmentation delivers them, until the channel
    // finishes. Results are in window order, then speaker order. Throws
    // CancellationError (checked per arriving chunk and inside PLDA), the
    // channel's error, the errors of the source, the models, the memory pool
    // and PLDA unchanged, and processingFailed for a chunk start beyond 64
    // bits or a PLDA answer of the wrong size. Blocks its caller.
    std::vector<TimedEmbedding> extractEmbeddings(const StreamingAudioSampleSource& audioSource,
        const Platform::Channel<SegmentationChunk>::Receiver& segmentationStream,
        const Platform::CancellationToken& cancellation = {}) const;

    const Shape& fbankInputShape() const noexcept { return fbankInputShape_; }
    const Shape& weightInputShape() const noexcept { return weightInputShape_; }
    // Samples of one window that go into an FBANK input; at least 1.
    std::int64_t audioSampleCount() const noexcept { return audioSampleCount_; }
    // Frame weights the Embedding model takes per speaker; at least 1.
    std::int64_t weightFrameCount() const noexcept { return weightFrameCount_; }
    // 1 to 32: bounds the FBANK and PLDA batches.
    std::int64_t modelBatchLimit() const noexcept { return modelBatchLimit_; }
    // Keeps the mask buffers, by key "offline_embedding_row_major_" + frames +
    // "_" + speakers and "offline_embedding_transposed_" + speakers + "_" +
    // frames.
    const std::shared_ptr<ANEMemoryOptimizer>& memoryOptimizer() const noexcept { return memoryOptimizer_; }

private:
    class Extraction;

    Platform::ml::MultiArray prepareFbankInput(const float* chunk, std::int64_t length) const;
    std::vector<Platform::ml::MultiArray> runFbankBatch(const std::vector<Platform::ml::MultiArray>& audioArrays) const;
    Platform::ml::MultiArray runFbankModel(const Platform::ml::MultiArray& audioArray) const;
    Platform::ml::MultiArray prepareWeightsInput(std::span<const float> weights) const;
    std::vector<float> runEmbeddingModel(
        const Platform::ml::MultiArray& fbankFeatures, const Platform::ml::MultiArray& weightsArray) const;
    void performEmbeddingWarmup() const;
    [[noreturn]] void refuse(const std::string& message) const;

    static std::int64_t resolveElementCount(const Platform::ml::FeatureDescription* constraint, std::int64_t fallback);
    static std::int64_t dimensionHint(const Platform::ml::FeatureDescription& constraint);
    static Shape sanitizedShape(const Shape& values, const Shape& fallback);
    static Shape sanitizedShape(const Platform::ml::FeatureDescription& constraint, const Shape& fallback);
    static void emitProfileLog(const std::string& message);

    std::shared_ptr<const Platform::ml::Model> fbankModel_;
    std::shared_ptr<const Platform::ml::Model> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::string fbankInputName_ = "audio";
    std::string fbankOutputName_ = "fbank_features";
    std::string fbankFeatureName_ = "fbank_features";
    std::string weightInputName_ = "weights";
    Shape fbankInputShape_;
    Shape weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = 1;
    std::int64_t modelBatchLimit_ = 1;
    std::string embeddingOutputName_ = "embedding";
};

} // namespace Murmuro
