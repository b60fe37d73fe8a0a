#pragma once

namespace Murmuro {

// The online diarizer's settings. Every value is accepted and stored as
// given; DiarizerManager checks the chunk settings when a call starts.
struct DiarizerConfig {
    // Base cosine-distance threshold: the speaker database gets 1.2 times it
    // to attribute a segment and 0.8 times it to refine a speaker.
    float clusteringThreshold = 0.7f;
    // Seconds: the shortest segment emitted; also the shortest speech that
    // founds a speaker.
    float minSpeechDuration = 1.0f;
    // Seconds; handed to the speaker database.
    float minEmbeddingUpdateDuration = 2.0f;
    // Seconds; carried for callers, not read by the chunked diarizer.
    float minSilenceGap = 0.5f;
    // A fixed speaker count, -1 for none; carried for callers, not read.
    int numClusters = -1;
    // Segmentation frames: the least mask activity an embedding is taken
    // from, the activity a speaker must exceed to be attributed, and the
    // activity it must reach for its segments to be emitted.
    float minActiveFramesCount = 10.0f;
    // The result carries the speaker database and the stage timings.
    bool debugMode = false;
    // Seconds, rounded to whole seconds (halves away from zero) before use.
    float chunkDuration = 10.0f;
    // Seconds shared by consecutive chunks, rounded the same way.
    float chunkOverlap = 0.0f;

    // Every default above.
    static DiarizerConfig defaultConfig() { return DiarizerConfig {}; }

    bool operator==(const DiarizerConfig&) const = default;
};

} // namespace Murmuro
