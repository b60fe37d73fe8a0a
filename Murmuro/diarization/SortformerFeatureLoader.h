#pragma once

#include "Murmuro/shared/SortformerConfig.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Murmuro {

// Cuts a whole recording's log-mel spectrogram into Sortformer model chunks:
// a core of chunkLen diarizer frames with up to chunkLeftContext frames
// before it and chunkRightContext frames after it. A chunk is cut only when
// its whole right context exists. Counts here are mel frames. Used once,
// front to back.
struct SortformerFeatureLoader {
    struct Chunk {
        // Mel features, frame-major, melFeatures per frame.
        std::vector<float> chunkFeatures;
        std::int64_t chunkLength = 0;
        // Mel frames of context before and after the core.
        std::int64_t leftOffset = 0;
        std::int64_t rightOffset = 0;
    };

    // What next() will yield.
    std::int64_t numChunks = 0;
    std::int64_t lc = 0;
    std::int64_t rc = 0;
    std::int64_t chunkLen = 0;
    std::int64_t melFeatures = 0;
    std::vector<float> featSeq;
    std::int64_t featLength = 0;
    std::int64_t featSeqLength = 0;
    // First mel frame of the next core.
    std::int64_t startFeat = 0;
    // End of the last computed core.
    std::int64_t endFeat = 0;

    // Computes the mel spectrogram of all of `audio` (16 kHz samples). Throws
    // SortformerError::configurationError for an unsupported configuration,
    // before anything else.
    SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio);

    std::optional<Chunk> next();
};

} // namespace Murmuro
