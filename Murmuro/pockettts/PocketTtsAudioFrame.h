#pragma once

#include <vector>

namespace Murmuro {

// One 80 ms frame of streamed PocketTTS speech.
struct PocketTtsAudioFrame {
    // 1,920 samples of 24 kHz mono audio as the Mimi decoder made them: no
    // de-essing, clamping or normalisation.
    std::vector<float> samples;
    // The generation step within the chunk; restarts at 0 with every chunk.
    int frameIndex = 0;
    int chunkIndex = 0;
    // Chunks of the whole text; the same in every frame of one stream.
    int chunkCount = 0;

    bool operator==(const PocketTtsAudioFrame&) const = default;
};

} // namespace Murmuro
