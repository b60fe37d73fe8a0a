/*
 * Implements the segment value type. Frame bounds are the stored values, and times are derived by
 * multiplying them by the segment's own frame duration. The merge helpers only ever widen the
 * range.
 */
#include "Murmuro/diarization/SortformerSegment.h"

#include "Murmuro/diarization/SortformerPostProcessingConfig.h"

#include <algorithm>

namespace Murmuro {

// Bounds are not checked, so an end before the start is kept as given. Each construction draws a
// new id, and the defaulted equality compares ids, so two separately built segments with the same
// bounds are unequal.
SortformerSegment::SortformerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame,
    bool finalized, float frameDurationSeconds)
    : speakerIndex(speakerIndex)
    , startFrame(startFrame)
    , endFrame(endFrame)
    , isFinalized(finalized)
    , id_(Platform::Uuid::random())
    , frameDurationSeconds_(frameDurationSeconds)
{
}

SortformerSegment SortformerSegment::fromTimes(
    std::int64_t speakerIndex, float startTime, float endTime, bool finalized, float frameDurationSeconds)
{
    return SortformerSegment(speakerIndex,
        SortformerPostProcessingConfig::framesFromSeconds(startTime, frameDurationSeconds),
        SortformerPostProcessingConfig::framesFromSeconds(endTime, frameDurationSeconds), finalized,
        frameDurationSeconds);
}

float SortformerSegment::startTime() const noexcept
{
    return frameDurationSeconds_ * static_cast<float>(startFrame);
}

float SortformerSegment::endTime() const noexcept
{
    return frameDurationSeconds_ * static_cast<float>(endFrame);
}

float SortformerSegment::duration() const noexcept
{
    return frameDurationSeconds_ * static_cast<float>(endFrame - startFrame);
}

std::string SortformerSegment::speakerLabel() const
{
    return "Speaker " + std::to_string(speakerIndex);
}

// Uses inclusive comparisons on an exclusive end, so [0,5) and [5,9) count as overlapping.
bool SortformerSegment::overlaps(const SortformerSegment& other) const noexcept
{
    return endFrame >= other.startFrame && other.endFrame >= startFrame;
}

void SortformerSegment::absorb(const SortformerSegment& other) noexcept
{
    // Takes the hull of both ranges, filling any gap: [2,4) absorbing [10,12) gives [2,12).
    startFrame = std::min(startFrame, other.startFrame);
    endFrame = std::max(endFrame, other.endFrame);
}

void SortformerSegment::extendEnd(std::int64_t toFrame) noexcept
{
    endFrame = std::max(endFrame, toFrame);
}

void SortformerSegment::extendStart(std::int64_t toFrame) noexcept
{
    startFrame = std::min(startFrame, toFrame);
}

} // namespace Murmuro
