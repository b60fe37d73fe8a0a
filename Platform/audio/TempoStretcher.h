#pragma once

#include <span>
#include <vector>

namespace Platform::audio {

// Changes the tempo of mono audio without changing its pitch (time-domain
// overlap-add, as speech players do for slow playback).
class TempoStretcher {
public:
    // The samples played at `tempo` times their speed: 0.7 is 30 % slower and
    // gives round(n / 0.7) samples at the same pitch. A tempo of exactly 1
    // returns the samples unchanged. `sampleRate` is in hertz. Throws
    // PlatformError (domain "TempoStretcher") when the tempo is not a finite
    // number from 0.1 to 10 or the sample rate is not a positive whole
    // number of hertz.
    static std::vector<float> stretch(std::span<const float> samples, double sampleRate, double tempo);

    static constexpr double minimumTempo = 0.1;
    static constexpr double maximumTempo = 10.0;
};

} // namespace Platform::audio
