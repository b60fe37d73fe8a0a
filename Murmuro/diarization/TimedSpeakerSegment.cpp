/*
 * Builds a segment by moving in the speaker id and embedding and drawing a fresh random id, so
 * equal inputs still make distinct segments.
 */
#include "Murmuro/diarization/TimedSpeakerSegment.h"

namespace Murmuro {

TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
    float endTimeSeconds, float qualityScore)
    : id_(Platform::Uuid::random())
    , speakerId_(std::move(speakerId))
    , embedding_(std::move(embedding))
    , startTimeSeconds_(startTimeSeconds)
    , endTimeSeconds_(endTimeSeconds)
    , qualityScore_(qualityScore)
{
}

} // namespace Murmuro
