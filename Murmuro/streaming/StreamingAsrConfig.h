#pragma once

namespace Murmuro {

// The sliding-window recogniser's timing, in seconds (16 kHz samples: each
// duration becomes a sample count on its own, truncating). The default
// values are those of defaultConfig().
struct StreamingAsrConfig {
    // The stride of the window centre and the new audio each window adds.
    double chunkSeconds = 15.0;
    // Carried along; nothing reads it.
    double hypothesisChunkSeconds = 2.0;
    // Audio kept before the window centre and included at a window's start.
    double leftContextSeconds = 10.0;
    // Look-ahead included after the new chunk.
    double rightContextSeconds = 2.0;
    // Least audio received, in seconds, before a window may be confirmed.
    double minContextForConfirmation = 10.0;
    // Least window confidence (0 to 1) for a window to be confirmed.
    double confirmationThreshold = 0.85;

    StreamingAsrConfig() = default;
    StreamingAsrConfig(double chunkSeconds, double hypothesisChunkSeconds, double leftContextSeconds,
        double rightContextSeconds, double minContextForConfirmation, double confirmationThreshold);
    // The threshold first: `custom` takes the same two the other way round.
    StreamingAsrConfig(double confirmationThreshold, double chunkDuration);

    // 15 s chunks with 10 s left and 2 s right context, threshold 0.85.
    static StreamingAsrConfig defaultConfig() { return StreamingAsrConfig {}; }
    // 11 s chunks with 2 s of context on either side, threshold 0.8.
    static StreamingAsrConfig streaming();
    static StreamingAsrConfig custom(double chunkDuration, double confirmationThreshold);

    bool operator==(const StreamingAsrConfig&) const = default;
};

} // namespace Murmuro
