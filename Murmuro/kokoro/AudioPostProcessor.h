#pragma once

#include <vector>

namespace Murmuro {

// In-place filters for synthesized speech. Every operation works on 32-bit
// float samples at `sampleRate` hertz and keeps no state between calls, so
// each array is filtered from rest.
class AudioPostProcessor {
public:
    AudioPostProcessor() = delete;

    // Coefficients of the de-essing high shelf, normalised by a0.
    struct ShelfCoefficients {
        float b0 = 0;
        float b1 = 0;
        float b2 = 0;
        float a1 = 0;
        float a2 = 0;

        bool operator==(const ShelfCoefficients&) const = default;
    };

    // The 80 Hz high-pass, then the 6 kHz shelf when `deEssAmount` (dB) is
    // negative, then the 10 kHz low-pass when `smoothing` is set.
    static void applyTtsPostProcessing(
        std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing);

    // One-pole high-pass; the first sample keeps its value.
    static void removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz);

    // High-shelf biquad at `cutoffHz` with `reductionDb` of gain (negative
    // reduces); arrays of fewer than 3 samples are left alone.
    static void deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb);

    // One-pole low-pass.
    static void smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz);

    // The feedback coefficient removeRumble uses.
    static float rumbleCoefficient(float sampleRate, float cutoffHz);
    // The smoothing weight smoothHighFrequencies gives each new sample.
    static float smoothingCoefficient(float sampleRate, float cutoffHz);
    static ShelfCoefficients shelfCoefficients(float sampleRate, float cutoffHz, float reductionDb);
};

} // namespace Murmuro
