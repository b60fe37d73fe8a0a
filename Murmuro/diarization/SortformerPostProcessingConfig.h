#pragma once

#include <cstdint>
#include <optional>

namespace Murmuro {

// How the Sortformer timeline turns frame probabilities into speaker
// segments: hysteresis thresholds, pads, minimum segment and gap lengths (all
// in diarizer frames of 80 ms) and an optional cap on stored frames.
struct SortformerPostProcessingConfig {
    static constexpr std::int64_t numSpeakers = 4;
    static constexpr float frameDurationSeconds = 0.08f;

    // An inactive speaker becomes active above this.
    float onsetThreshold = 0.5f;
    // An active speaker stays active at or above this.
    float offsetThreshold = 0.5f;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    // Segments not longer than this are dropped.
    std::int64_t minFramesOn = 0;
    // Gaps not longer than this are closed.
    std::int64_t minFramesOff = 0;
    // When present, the timeline keeps at most this many frames of
    // probabilities.
    std::optional<std::int64_t> maxStoredFrames;

    // The `default` configuration.
    static const SortformerPostProcessingConfig& defaultConfig();

    // Durations in seconds become frame counts rounded to the nearest,
    // halves away from zero, in single precision (0.2 s: 3 frames). Throws
    // SortformerError::configurationError for a duration that is not finite
    // or whose frame count does not fit 64 bits.
    static SortformerPostProcessingConfig fromSeconds(float onsetThreshold, float offsetThreshold,
        float onsetPadSeconds, float offsetPadSeconds, float minDurationOn, float minDurationOff,
        std::optional<std::int64_t> maxStoredFrames);

    // Seconds views of the four frame counts; the setters round (and throw)
    // as fromSeconds does.
    float onsetPadSeconds() const;
    float offsetPadSeconds() const;
    float minDurationOn() const;
    float minDurationOff() const;
    void setOnsetPadSeconds(float seconds);
    void setOffsetPadSeconds(float seconds);
    void setMinDurationOn(float seconds);
    void setMinDurationOff(float seconds);

    // Frames from seconds, rounded as above.
    static std::int64_t framesFromSeconds(float seconds, float frameDurationSeconds);

    bool operator==(const SortformerPostProcessingConfig&) const = default;
};

} // namespace Murmuro
