#pragma once

#include <cstdint>
#include <optional>

namespace Murmuro {

// Settings of the streaming speech events and of the offline segmentation.
// Durations are in seconds, probabilities in 0 ... 1.
//
// The constructor refuses, with std::invalid_argument, any value outside
// its accepted range (NaN included) and any duration whose sample count at
// 16 kHz does not fit a signed 64-bit integer (an infinite
// maxSpeechDuration excepted). The fields may be changed afterwards without
// these checks; the derived sample counts then saturate.
struct VadSegmentationConfig {
    // Shortest segment kept offline; >= 0.
    double minSpeechDuration = 0.15;
    // Silence that ends a segment (offline) or speech (streaming); >= 0.
    double minSilenceDuration = 0.75;
    // Longest segment before it is split offline; > 0, infinite: never split.
    double maxSpeechDuration = 14.0;
    // Margin around speech; >= 0.
    double speechPadding = 0.1;
    // A silence whose lowest probability is at or below this is a preferred
    // split point; 0 ... 1.
    float silenceThresholdForSplit = 0.3f;
    // The end-of-speech threshold; when set it also fixes the start
    // threshold. 0 ... 1.
    std::optional<float> negativeThreshold;
    // Distance between the two thresholds; >= 0.
    float negativeThresholdOffset = 0.15f;
    // A silence inside speech must be longer than this to be a split
    // candidate; >= 0.
    double minSilenceAtMaxSpeech = 0.098;
    // Without a preferred split point: split at the longest candidate
    // (true) or at the most recent one (false).
    bool useMaxPossibleSilenceAtMaxSpeech = true;

    // The sample counts at 16 kHz the algorithms use.
    struct SampleCounts {
        std::int64_t minSpeech = 0;
        std::int64_t minSilence = 0;
        std::int64_t speechMargin = 0;
        std::int64_t minSplitSilence = 0;
        // INT64_MAX when maxSpeechDuration is infinite (no splitting);
        // otherwise max(0, maxSpeechDuration x 16000 - 4096 - 2 x margin).
        std::int64_t maxSpeech = 0;
    };

    // (start-of-speech, end-of-speech) probability thresholds, in 32-bit
    // arithmetic: with the defaults (0.85, 0.70000005).
    struct Thresholds {
        float upper = 0.0f;
        float lower = 0.0f;
    };

    VadSegmentationConfig() = default;
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
        double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
        float negativeThresholdOffset, double minSilenceAtMaxSpeech, bool useMaxPossibleSilenceAtMaxSpeech);

    static VadSegmentationConfig defaultConfig() { return VadSegmentationConfig {}; }

    // negativeThreshold when set; otherwise baseThreshold -
    // negativeThresholdOffset, or 0.01 when that is at or below 0.01.
    float effectiveNegativeThreshold(float baseThreshold) const;

    // `defaultThreshold` is the manager's; it is the upper threshold unless
    // negativeThreshold is set.
    Thresholds thresholds(float defaultThreshold) const;

    SampleCounts sampleCounts() const;

    bool operator==(const VadSegmentationConfig&) const = default;
};

} // namespace Murmuro
