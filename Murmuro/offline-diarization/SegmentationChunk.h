#pragma once

#include "Murmuro/offline-diarization/FrameMatrix.h"

#include <cstdint>

namespace Murmuro {

// One decoded segmentation window, handed to embedding extraction while
// segmentation goes on. Frame f stands for chunkOffsetSeconds + f ×
// frameDuration. Local speakers are numbered within the window only.
struct SegmentationChunk {
    // Position of the window in the run, from 0, in decoding order.
    std::int64_t chunkIndex = 0;
    // Start of the window, seconds from the start of the recording.
    double chunkOffsetSeconds = 0;
    // Seconds per model output frame.
    double frameDuration = 0;
    // Frames × powerset classes: natural-log class probabilities.
    FrameMatrix logProbs;
    // Frames × local speakers: activity probabilities in [0, 1].
    FrameMatrix speakerWeights;

    bool operator==(const SegmentationChunk&) const = default;
};

} // namespace Murmuro
