#pragma once

#include "Murmuro/offline-diarization/FrameMatrix.h"

#include <cstdint>
#include <vector>

namespace Murmuro {

// Every window of one segmentation run, in window order. The same local
// speaker number in two windows says nothing about identity.
struct SegmentationOutput {
    // One frames × classes matrix per window.
    std::vector<FrameMatrix> logProbs;
    // One frames × local speakers matrix per window.
    std::vector<FrameMatrix> speakerWeights;
    std::int64_t numChunks = 0;
    // Frames per window.
    std::int64_t numFrames = 0;
    // Local speakers per window.
    std::int64_t numSpeakers = 0;
    // Start of every window, seconds.
    std::vector<double> chunkOffsets;
    // Seconds per frame.
    double frameDuration = 0;

    bool operator==(const SegmentationOutput&) const = default;
};

} // namespace Murmuro
