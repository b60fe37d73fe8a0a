/*
 * Cleans synthesized speech in place with up to three filters run in a fixed order: a one-pole
 * high-pass against rumble, an optional high-shelf biquad that cuts sibilance, and an optional
 * one-pole low-pass. Each filter gets its coefficients from a helper fed the sample rate and
 * cutoff, then walks the array once from zero or first-sample state, so nothing carries over
 * between calls.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"

#include <cmath>

namespace Murmuro {

namespace {

constexpr float rumbleCutoffHz = 80;
constexpr float deEssCutoffHz = 6000;
constexpr float smoothingCutoffHz = 10000;
// The filters were tuned with 2π rounded to this; the exact single-precision
// value moves the shelf's b1 and a1 by some 16 units in the last place.
constexpr float twoPi = 6.283185f;
constexpr float shelfWidth = 1.414f;

} // namespace

void AudioPostProcessor::applyTtsPostProcessing(
    std::vector<float>& samples, float sampleRate, float deEssAmount, bool smoothing)
{
    removeRumble(samples, sampleRate, rumbleCutoffHz);
    // Only a negative amount runs the shelf; zero or a positive amount skips it.
    if (deEssAmount < 0) {
        deEss(samples, sampleRate, deEssCutoffHz, deEssAmount);
    }
    if (smoothing) {
        smoothHighFrequencies(samples, sampleRate, smoothingCutoffHz);
    }
}

float AudioPostProcessor::rumbleCoefficient(float sampleRate, float cutoffHz)
{
    const float rc = 1.0f / (twoPi * cutoffHz);
    // a = RC / (dt + RC); at 24000 Hz and 80 Hz, RC is about 0.0019894 s and dt about 0.0000417 s,
    // giving a of about 0.979.
    return rc / (1.0f / sampleRate + rc);
}

float AudioPostProcessor::smoothingCoefficient(float sampleRate, float cutoffHz)
{
    const float dt = 1.0f / sampleRate;
    // The complement of the rumble formula, dt / (dt + RC); at 24000 Hz and 10 kHz it is about
    // 0.72, so each output takes 72% of the new sample.
    return dt / (dt + 1.0f / (twoPi * cutoffHz));
}

AudioPostProcessor::ShelfCoefficients AudioPostProcessor::shelfCoefficients(
    float sampleRate, float cutoffHz, float reductionDb)
{
    // The shelf's amplitude factor is the square root of the dB gain: -6 dB gives 10^(-0.15),
    // about 0.708.
    const float gain = std::pow(10.0f, reductionDb / 40.0f);
    const float omega = twoPi * cutoffHz / sampleRate;
    const float alpha = std::sin(omega) / shelfWidth;
    const float s = 2.0f * std::sqrt(gain) * alpha;
    const float c = std::cos(omega);
    const float a0 = (gain + 1) - (gain - 1) * c + s;
    return {
        .b0 = gain * ((gain + 1) + (gain - 1) * c + s) / a0,
        .b1 = -2.0f * gain * ((gain - 1) + (gain + 1) * c) / a0,
        .b2 = gain * ((gain + 1) + (gain - 1) * c - s) / a0,
        .a1 = 2.0f * ((gain - 1) - (gain + 1) * c) / a0,
        .a2 = ((gain + 1) - (gain - 1) * c - s) / a0,
    };
}

void AudioPostProcessor::removeRumble(std::vector<float>& samples, float sampleRate, float cutoffHz)
{
    if (samples.size() < 2) {
        return;
    }
    const float a = rumbleCoefficient(sampleRate, cutoffHz);
    float y = 0;
    float previousInput = samples[0];
    for (std::size_t k = 1; k < samples.size(); ++k) {
        const float x = samples[k];
        // y[k] = a * (y[k-1] + x[k] - x[k-1]); a constant input decays towards zero, and
        // samples[0] is never written.
        y = a * (y + x - previousInput);
        previousInput = x;
        samples[k] = y;
    }
}

void AudioPostProcessor::deEss(std::vector<float>& samples, float sampleRate, float cutoffHz, float reductionDb)
{
    if (samples.size() < 3) {
        return;
    }
    const ShelfCoefficients k = shelfCoefficients(sampleRate, cutoffHz, reductionDb);
    float z1 = 0;
    float z2 = 0;
    for (float& sample : samples) {
        const float x = sample;
        // Transposed direct form II: z1 and z2 carry the two delayed terms and start at zero.
        const float y = k.b0 * x + z1;
        z1 = k.b1 * x - k.a1 * y + z2;
        z2 = k.b2 * x - k.a2 * y;
        sample = y;
    }
}

void AudioPostProcessor::smoothHighFrequencies(std::vector<float>& samples, float sampleRate, float cutoffHz)
{
    if (samples.size() < 2) {
        return;
    }
    const float a = smoothingCoefficient(sampleRate, cutoffHz);
    // Seeding with the first sample keeps the output from ramping up from silence.
    float y = samples[0];
    for (std::size_t k = 1; k < samples.size(); ++k) {
        y = (1 - a) * y + a * samples[k];
        samples[k] = y;
    }
}

} // namespace Murmuro
