#pragma once

#include "Murmuro/diarization/PipelineTimings.h"
#include "Murmuro/diarization/TimedSpeakerSegment.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The outcome of one diarization call: every segment in the producer's order
// and, when the producer was asked for them, a snapshot of the speaker
// database (speaker id to current embedding) and the stage timings. Absent
// stays absent; producers never put empty values in their place.
struct DiarizationResult {
    std::vector<TimedSpeakerSegment> segments;
    std::optional<std::map<std::string, std::vector<float>>> speakerDatabase;
    std::optional<PipelineTimings> timings;
};

} // namespace Murmuro
