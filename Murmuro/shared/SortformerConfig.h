#pragma once

#include <cstdint>

namespace Murmuro {

// The Sortformer streaming diarizer's configuration: model, streaming and
// front-end geometry and the speaker-cache compression's parameters. Lengths
// count diarizer frames (subsamplingFactor mel frames of melStride samples:
// 80 ms) unless their name says mel frames.
//
// The fixed fields are the same for every configuration, so they are
// constants here; the others may be changed after construction. Changing them
// is not checked: checkSupported() tells whether the result can run, and
// everything that runs a configuration calls it first.
struct SortformerConfig {
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr std::int64_t preEncoderDims = 512;
    static constexpr std::int64_t subsamplingFactor = 8;
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t melWindow = 400;
    static constexpr std::int64_t melStride = 160;
    static constexpr std::int64_t melFeatures = 128;
    // A cache slot that holds no frame, in the cache compression.
    static constexpr std::int64_t maxIndex = 99999;

    // Diarizer frames committed per chunk (the chunk core).
    std::int64_t chunkLen = 6;
    std::int64_t chunkLeftContext = 1;
    // The look-ahead after the core.
    std::int64_t chunkRightContext = 7;
    // Capacity of the FIFO of recent embeddings.
    std::int64_t fifoLen = 40;
    // Capacity of the speaker cache.
    std::int64_t spkcacheLen = 188;
    // Frames moved from the FIFO into the cache at a time (at least).
    std::int64_t spkcacheUpdatePeriod = 31;
    // Cache slots per speaker filled with the mean silence embedding.
    std::int64_t spkcacheSilFramesPerSpk = 3;
    // Enables the whole-recording debug line on standard output.
    bool debugMode = false;
    // A frame whose speaker probabilities sum below this is silence.
    float silenceThreshold = 0.2f;
    // Probability floor of the compression scores; at most 1.
    float predScoreThreshold = 0.25f;
    float scoresBoostLatest = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minPosScoresRate = 0.5f;

    // The `default` preset.
    SortformerConfig() = default;

    // Stores the arguments with three corrections: chunkLen at least 1,
    // spkcacheLen at least (spkcacheSilFramesPerSpk + 1) x numSpeakers, and
    // spkcacheUpdatePeriod within [chunkLen, fifoLen + chunkLen]. Throws
    // SortformerError::configurationError when that arithmetic overflows or
    // predScoreThreshold is above 1 (or not a number).
    SortformerConfig(std::int64_t chunkLen, std::int64_t chunkLeftContext, std::int64_t chunkRightContext,
        std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
        std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold, float scoresBoostLatest, float strongBoostRate,
        float weakBoostRate, float minPosScoresRate, bool debugMode);

    bool operator==(const SortformerConfig&) const = default;

    // The presets, one per model bundle. Built once; callers copy them to
    // change a field.
    static const SortformerConfig& defaultConfig();
    static const SortformerConfig& nvidiaLowLatency();
    static const SortformerConfig& nvidiaHighLatency();

    // Mel frames of one whole chunk, contexts included: the model's "chunk"
    // input length. Throws configurationError when it overflows.
    std::int64_t chunkMelFrames() const;
    // Mel frames of the chunk core.
    std::int64_t coreFrames() const;
    // Seconds per diarizer frame (0.08), in single precision.
    float frameDurationSeconds() const;

    // Same model input shapes: chunk mel frames, FIFO and cache lengths.
    bool isCompatible(const SortformerConfig& other) const;

    // Throws SortformerError::configurationError for a configuration outside
    // the supported range: a negative length, a chunk core under one frame, a
    // predScoreThreshold above 1, or sizes that overflow or would make a
    // buffer of more than 2^24 values.
    void checkSupported() const;
};

} // namespace Murmuro
