#pragma once

namespace Murmuro {

// How an AudioStream forms its first chunks, before a full chunk's worth of
// audio has been written.
enum class AudioStreamStartupStrategy {
    // The buffer starts with one overlap of silence, so the first full-size
    // chunk is ready after one hop.
    startSilent,
    // The first chunk is one hop long and each following one a hop longer,
    // up to the full size.
    rampUpChunkSize,
    // Nothing is delivered until a full chunk has been written.
    waitForFullChunk,
};

} // namespace Murmuro
