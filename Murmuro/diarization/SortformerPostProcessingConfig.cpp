/*
 * Converts the post-processing durations between seconds and frame counts. The config stores only
 * frame counts. fromSeconds and the setters round seconds into counts through framesFromSeconds,
 * which rejects values that are not finite or too large. The getters multiply the stored counts
 * back, so a value read back is the rounded one.
 */
#include "Murmuro/diarization/SortformerPostProcessingConfig.h"

#include "Murmuro/shared/SortformerError.h"

#include <cmath>

namespace Murmuro {

namespace {

// Single-precision multiply, so a read-back duration carries the stored rounding: 0.2 s kept as 3
// frames reads back as 0.24 s.
float secondsOfFrames(std::int64_t frames)
{
    return SortformerPostProcessingConfig::frameDurationSeconds * static_cast<float>(frames);
}

std::int64_t roundedFrames(float seconds)
{
    return SortformerPostProcessingConfig::framesFromSeconds(
        seconds, SortformerPostProcessingConfig::frameDurationSeconds);
}

} // namespace

// Built once on first call from the member initializers (0.5 thresholds, zero pads and lengths, no
// frame cap), then shared by every caller.
const SortformerPostProcessingConfig& SortformerPostProcessingConfig::defaultConfig()
{
    static const SortformerPostProcessingConfig config;
    return config;
}

SortformerPostProcessingConfig SortformerPostProcessingConfig::fromSeconds(float onsetThreshold, float offsetThreshold,
    float onsetPadSeconds, float offsetPadSeconds, float minDurationOn, float minDurationOff,
    std::optional<std::int64_t> maxStoredFrames)
{
    // Thresholds and the cap are copied as given. The durations are rounded in argument order, so
    // the first one out of range throws.
    SortformerPostProcessingConfig config;
    config.onsetThreshold = onsetThreshold;
    config.offsetThreshold = offsetThreshold;
    config.onsetPadFrames = roundedFrames(onsetPadSeconds);
    config.offsetPadFrames = roundedFrames(offsetPadSeconds);
    config.minFramesOn = roundedFrames(minDurationOn);
    config.minFramesOff = roundedFrames(minDurationOff);
    config.maxStoredFrames = maxStoredFrames;
    return config;
}

std::int64_t SortformerPostProcessingConfig::framesFromSeconds(float seconds, float frameDurationSeconds)
{
    // A zero frame duration makes the quotient infinite or NaN, which the check below rejects.
    // Negative seconds give negative counts, and those pass.
    const float frames = std::round(seconds / frameDurationSeconds);
    // 2^63 is exact in single precision; everything below it converts.
    constexpr float limit = 9223372036854775808.0f;
    // The bounds are asymmetric because int64 runs from −2^63 to 2^63−1: −2^63 is accepted, but
    // 2^63 is not.
    if (!std::isfinite(frames) || frames >= limit || frames < -limit) {
        throw SortformerError::configurationError("seconds out of range");
    }
    return static_cast<std::int64_t>(frames);
}

float SortformerPostProcessingConfig::onsetPadSeconds() const
{
    return secondsOfFrames(onsetPadFrames);
}
float SortformerPostProcessingConfig::offsetPadSeconds() const
{
    return secondsOfFrames(offsetPadFrames);
}
float SortformerPostProcessingConfig::minDurationOn() const
{
    return secondsOfFrames(minFramesOn);
}
float SortformerPostProcessingConfig::minDurationOff() const
{
    return secondsOfFrames(minFramesOff);
}

// Rounding happens before the assignment, so a setter that throws leaves the field as it was.
void SortformerPostProcessingConfig::setOnsetPadSeconds(float seconds)
{
    onsetPadFrames = roundedFrames(seconds);
}
void SortformerPostProcessingConfig::setOffsetPadSeconds(float seconds)
{
    offsetPadFrames = roundedFrames(seconds);
}
void SortformerPostProcessingConfig::setMinDurationOn(float seconds)
{
    minFramesOn = roundedFrames(seconds);
}
void SortformerPostProcessingConfig::setMinDurationOff(float seconds)
{
    minFramesOff = roundedFrames(seconds);
}

} // namespace Murmuro
