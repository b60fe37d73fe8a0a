#pragma once

#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Murmuro {

// Per-frame activity of three local speakers, [batch][frame][speaker], each
// value 0.0 (silent) or 1.0 (speaking).
using BinarizedSegments = std::vector<std::vector<std::vector<float>>>;

// Runs the speaker-segmentation model on one chunk of 16 kHz audio and
// decodes its per-frame powerset classes into three local speakers' activity.
//
// The model takes "audio" [1, 1, chunkSize] and returns "segments" [batch,
// frames, classes] as float32; only batch 0 is read. Class c of a frame
// marks the speakers of powersetSpeakers(c).
//
// Holds no mutable state of its own; each call allocates its own arrays.
class SegmentationProcessor {
public:
    static constexpr std::int64_t powersetClassCount = 7;

    struct Segmentation {
        BinarizedSegments segments;
        // The prediction output as the model returned it.
        std::shared_ptr<Platform::ml::FeatureProvider> featureProvider;
    };

    SegmentationProcessor();

    // The model input holds the first min(chunkSize, audioChunk.size())
    // samples followed by zeros. Throws DiarizerError::memoryAllocationFailed
    // when the input cannot be allocated, the model's error unchanged, and
    // DiarizerError::processingFailed for a missing "segments" output or one
    // outside the contract (fewer than three dimensions, no batch, no
    // frames, more than seven classes).
    Segmentation getSegments(
        std::span<const float> audioChunk, const Platform::ml::Model& segmentationModel, std::int64_t chunkSize) const;

    // The local speakers active in a powerset class (0 to 6): none; 0; 1; 2;
    // 0 and 1; 0 and 2; 1 and 2.
    static std::span<const int> powersetSpeakers(std::int64_t powersetClass);

private:
    static BinarizedSegments decodePowerset(const Platform::ml::MultiArray& output);

    AppLogger logger { "Segmentation" };
    ANEMemoryOptimizer memoryOptimizer;
};

} // namespace Murmuro
