#pragma once

namespace Murmuro {

// The streaming Sortformer diarizer's configuration: the fields that decide
// which model files a variant needs. Lengths count encoder frames.
struct SortformerConfig {
    int subsamplingFactor = 8;
    int chunkLen = 6;
    int chunkLeftContext = 1;
    int chunkRightContext = 7;
    // Length of the frame FIFO.
    int fifoLen = 40;
    // Length of the speaker cache.
    int spkcacheLen = 188;

    bool operator==(const SortformerConfig&) const = default;

    // The standard streaming preset.
    static const SortformerConfig& defaultConfig()
    {
        static const SortformerConfig config {};
        return config;
    }

    static const SortformerConfig& nvidiaLowLatency()
    {
        static const SortformerConfig config { 8, 6, 1, 7, 188, 188 };
        return config;
    }

    static const SortformerConfig& nvidiaHighLatency()
    {
        static const SortformerConfig config { 8, 340, 1, 40, 40, 188 };
        return config;
    }
};

} // namespace Murmuro
