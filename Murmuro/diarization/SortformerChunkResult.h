#pragma once

#include <cstdint>
#include <vector>

namespace Murmuro {

// What one processing call of the Sortformer diarizer produced: the
// probabilities of the newly confirmed frames and of the look-ahead after
// them, frame-major with one value per speaker slot.
struct SortformerChunkResult {
    std::vector<float> speakerPredictions;
    std::int64_t frameCount = 0;
    // Stream frame of the first confirmed frame.
    std::int64_t startFrame = 0;
    // The frames right after the confirmed ones.
    std::vector<float> tentativePredictions;
    std::int64_t tentativeFrameCount = 0;

    SortformerChunkResult(std::int64_t startFrame, std::vector<float> speakerPredictions, std::int64_t frameCount,
        std::vector<float> tentativePredictions, std::int64_t tentativeFrameCount);

    std::int64_t tentativeStartFrame() const noexcept { return startFrame + frameCount; }

    // Speaker `speaker` of confirmed frame `frame` (counted from this chunk's
    // first confirmed frame); 0 outside the chunk or the slots.
    float getSpeakerPrediction(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const noexcept;
    // The same over the tentative frames.
    float getTentativePrediction(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const noexcept;

    bool operator==(const SortformerChunkResult&) const = default;
};

} // namespace Murmuro
