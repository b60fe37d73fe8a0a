/*
 * Static forwarders into OfflineReconstruction's private mergeSegments and sanitize. Each one
 * takes the segments by value and moves them into the call, so tests can pass literals or
 * temporaries.
 */
#pragma once

#include "Murmuro/offline-diarization/OfflineReconstruction.h"

namespace Murmuro {

// Reaches reconstruction's private post-processing from tests.
class OfflineReconstructionTestAccess {
public:
    static std::vector<TimedSpeakerSegment> mergeSegments(
        const OfflineReconstruction& reconstruction, std::vector<TimedSpeakerSegment> segments, double gapThreshold)
    {
        return reconstruction.mergeSegments(std::move(segments), gapThreshold);
    }

    static std::vector<TimedSpeakerSegment> sanitize(
        const OfflineReconstruction& reconstruction, std::vector<TimedSpeakerSegment> segments)
    {
        return reconstruction.sanitize(std::move(segments));
    }
};

} // namespace Murmuro
