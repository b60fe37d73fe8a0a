#pragma once

// Signals and measurements shared by the audio tests of both modules.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace AudioTestSignals {

inline std::vector<float> sine(double frequency, double sampleRate, std::size_t frames, float amplitude = 0.5f)
{
    std::vector<float> samples(frames);
    for (std::size_t index = 0; index < frames; ++index) {
        samples[index] = amplitude
            * static_cast<float>(
                std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(index) / sampleRate));
    }
    return samples;
}

// The middle of a signal, away from the filter's edges.
inline std::vector<float> middle(const std::vector<float>& samples, double keep = 0.8)
{
    const auto skip = static_cast<std::size_t>(static_cast<double>(samples.size()) * (1.0 - keep) / 2.0);
    return std::vector<float>(
        samples.begin() + static_cast<std::ptrdiff_t>(skip), samples.end() - static_cast<std::ptrdiff_t>(skip));
}

// Frequency from the rate of sign changes.
inline double zeroCrossingFrequency(const std::vector<float>& samples, double sampleRate)
{
    std::size_t crossings = 0;
    for (std::size_t index = 1; index < samples.size(); ++index) {
        if ((samples[index - 1] < 0) != (samples[index] < 0)) {
            ++crossings;
        }
    }
    return static_cast<double>(crossings) * sampleRate / (2.0 * static_cast<double>(samples.size()));
}

inline double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Magnitude of one frequency by a single DFT bin, normalised so a sine of
// amplitude A gives A.
inline double toneLevel(const std::vector<float>& samples, double frequency, double sampleRate)
{
    double real = 0;
    double imaginary = 0;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(index) / sampleRate;
        real += samples[index] * std::cos(phase);
        imaginary -= samples[index] * std::sin(phase);
    }
    return 2.0 * std::hypot(real, imaginary) / static_cast<double>(samples.size());
}

} // namespace AudioTestSignals
