#pragma once

#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Murmuro {

// Turns one chunk of 16 kHz audio and one per-frame mask per local speaker
// into one 256-value speaker embedding per mask, with the WeSpeaker model.
//
// The model takes "waveform" [3, 160000] (the chunk in row 0, repeated from
// its start to fill 10 s) and "mask" [3, F] (one mask in row 0, its part
// that covers real audio repeated in step with the audio), and returns
// "embedding" whose first 256 values belong to row 0.
//
// Used by one caller at a time; each call allocates its own buffers.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t windowSamples = 160000;
    static constexpr std::size_t embeddingSize = 256;

    explicit EmbeddingExtractor(std::shared_ptr<const Platform::ml::Model> embeddingModel);

    // One embedding per mask, in mask order: 256 zeros for a mask whose
    // values sum to less than `minActivityThreshold` (the model does not run
    // for it) or when the model gives no "embedding" of at least 256 values.
    // No masks, no embeddings and no prediction. The embeddings are not
    // validated. Throws DiarizerError::processingFailed for audio over
    // 160,000 samples or masks of unequal length,
    // DiarizerError::memoryAllocationFailed when a buffer cannot be
    // allocated, and the model's error; nothing is returned on a failure.
    std::vector<std::vector<float>> getEmbeddings(
        std::span<const float> audio, const std::vector<std::vector<float>>& masks, float minActivityThreshold) const;

    const std::shared_ptr<const Platform::ml::Model>& wespeakerModel() const noexcept { return wespeakerModel_; }

private:
    static void fillWaveform(const Platform::ml::MultiArray& waveform, std::span<const float> audio);
    static void fillMask(
        const Platform::ml::MultiArray& maskBuffer, std::span<const float> mask, std::int64_t coveredFrames);
    std::vector<float> extractEmbeddingOptimized(
        const Platform::ml::MultiArray& output, std::int64_t speakerIndex) const;

    std::shared_ptr<const Platform::ml::Model> wespeakerModel_;
    AppLogger logger { "EmbeddingExtractor" };
    ANEMemoryOptimizer memoryOptimizer;
};

} // namespace Murmuro
