/*
 * Looks up single probabilities in a chunk's confirmed or tentative frame-major lists through one
 * shared helper, which returns 0 instead of reading out of range.
 */
#include "Murmuro/diarization/SortformerChunkResult.h"

namespace Murmuro {

namespace {

// Bounds-checked against the list too, so a result whose count and list
// disagree never reads outside it.
float predictionAt(const std::vector<float>& values, std::int64_t frames, std::int64_t speaker, std::int64_t frame,
    std::int64_t numSpeakers) noexcept
{
    if (frame < 0 || frame >= frames || speaker < 0 || speaker >= numSpeakers) {
        return 0.0f;
    }
    // Speaker s of frame f sits at s + f * numSpeakers: 4 slots, frame 2, speaker 1 give index 9.
    // The size check also covers a numSpeakers that disagrees with how the list was filled.
    const auto index = static_cast<std::size_t>(speaker + frame * numSpeakers);
    return index < values.size() ? values[index] : 0.0f;
}

} // namespace

SortformerChunkResult::SortformerChunkResult(std::int64_t startFrame, std::vector<float> speakerPredictions,
    std::int64_t frameCount, std::vector<float> tentativePredictions, std::int64_t tentativeFrameCount)
    : speakerPredictions(std::move(speakerPredictions))
    , frameCount(frameCount)
    , startFrame(startFrame)
    , tentativePredictions(std::move(tentativePredictions))
    , tentativeFrameCount(tentativeFrameCount)
{
}

float SortformerChunkResult::getSpeakerPrediction(
    std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const noexcept
{
    return predictionAt(speakerPredictions, frameCount, speaker, frame, numSpeakers);
}

float SortformerChunkResult::getTentativePrediction(
    std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const noexcept
{
    return predictionAt(tentativePredictions, tentativeFrameCount, speaker, frame, numSpeakers);
}

} // namespace Murmuro
