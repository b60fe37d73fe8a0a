#pragma once

// Double-precision log-mel features written straight from the definitions,
// with a naive DFT, against which the single-precision front ends are checked.
// Rows are bands: [b][t].

#include "Platform/dsp/testing/UniformNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

namespace MelReference {

using Rows = std::vector<std::vector<double>>;

inline std::vector<double> hann(std::size_t length, bool periodic)
{
    const double divisor = periodic ? static_cast<double>(length) : static_cast<double>(length) - 1.0;
    std::vector<double> window(length);
    for (std::size_t n = 0; n < length; ++n) {
        window[n] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / divisor));
    }
    return window;
}

// The exact DFT angle −2π·kj/N.
inline double exactAngle(std::size_t k, std::size_t j, std::size_t n)
{
    return -2.0 * std::numbers::pi * static_cast<double>(k * j % n) / static_cast<double>(n);
}

// Whisper's front end computes its angle in single precision, (k·c)·j with
// c = −0.015707964: at k·j near 80,000 its rounding moves the angle by up to
// 6e-5, and the reference rounds the same way so the two agree.
inline double whisperAngle(std::size_t k, std::size_t j, std::size_t)
{
    return static_cast<double>((static_cast<float>(k) * -0.015707964f) * static_cast<float>(j));
}

// cos and sin of angle(k, j, N) for bins k = 0…N/2, row k at k·N + j.
struct DftTable {
    std::size_t size;
    std::vector<double> cosines;
    std::vector<double> sines;
};

template <typename Angle> DftTable dftTable(std::size_t n, Angle angle)
{
    DftTable table { n, std::vector<double>((n / 2 + 1) * n), std::vector<double>((n / 2 + 1) * n) };
    for (std::size_t k = 0; k <= n / 2; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            table.cosines[k * n + j] = std::cos(angle(k, j, n));
            table.sines[k * n + j] = std::sin(angle(k, j, n));
        }
    }
    return table;
}

// |X[k]|² for k = 0…N/2 of a real frame of the table's N values.
inline std::vector<double> powerSpectrum(const std::vector<double>& frame, const DftTable& table)
{
    const std::size_t n = table.size;
    std::vector<double> power(n / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            re += frame[j] * table.cosines[k * n + j];
            im += frame[j] * table.sines[k * n + j];
        }
        power[k] = re * re + im * im;
    }
    return power;
}

// Triangles over the bins of an `fftSize`-point DFT at 16 kHz between 130 edges
// equally spaced on a mel scale from 0 to 8000 Hz, scaled to unit area.
template <typename ToMel, typename ToHz> Rows triangles(std::size_t fftSize, ToMel toMel, ToHz toHz)
{
    std::vector<double> hz(130);
    for (std::size_t i = 0; i < hz.size(); ++i) {
        hz[i] = toHz(toMel(0.0) + (toMel(8000.0) - toMel(0.0)) * static_cast<double>(i) / 129.0);
    }
    Rows bank(128, std::vector<double>(fftSize / 2 + 1, 0.0));
    for (std::size_t b = 0; b < 128; ++b) {
        for (std::size_t k = 0; k < bank[b].size(); ++k) {
            const double f = 16000.0 * static_cast<double>(k) / static_cast<double>(fftSize);
            const double rising = (f - hz[b]) / (hz[b + 1] - hz[b]);
            const double falling = (hz[b + 2] - f) / (hz[b + 2] - hz[b + 1]);
            bank[b][k] = std::max(0.0, std::min(rising, falling)) * 2.0 / (hz[b + 2] - hz[b]);
        }
    }
    return bank;
}

inline Rows htkFilterbank()
{
    return triangles(
        400, [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); },
        [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); });
}

inline Rows slaneyFilterbank()
{
    const double hzPerMel = 200.0 / 3.0;
    const double logStep = std::log(6.4) / 27.0;
    return triangles(
        512, [=](double f) { return f >= 1000.0 ? 15.0 + std::log(f / 1000.0) / logStep : f / hzPerMel; },
        [=](double m) { return m >= 15.0 ? 1000.0 * std::exp((m - 15.0) * logStep) : m * hzPerMel; });
}

inline std::vector<double> bands(const Rows& bank, const std::vector<double>& power)
{
    std::vector<double> energies(bank.size(), 0.0);
    for (std::size_t b = 0; b < bank.size(); ++b) {
        for (std::size_t k = 0; k < power.size(); ++k) {
            energies[b] += bank[b][k] * power[k];
        }
    }
    return energies;
}

// Band energies [b][t] of `frames` frames: frame t holds the 400-sample
// window over signal[t·160 + shift …] (zero past the signal's end) at
// position `offset` of a frame of the transform's length.
inline Rows bandEnergies(const std::vector<double>& signal, std::size_t frames, std::size_t shift, std::size_t offset,
    const std::vector<double>& window, const Rows& bank, const DftTable& dft)
{
    Rows energies(bank.size(), std::vector<double>(frames));
    for (std::size_t t = 0; t < frames; ++t) {
        std::vector<double> frame(dft.size, 0.0);
        for (std::size_t j = 0; j < window.size() && t * 160 + shift + j < signal.size(); ++j) {
            frame[offset + j] = signal[t * 160 + shift + j] * window[j];
        }
        const auto frameBands = bands(bank, powerSpectrum(frame, dft));
        for (std::size_t b = 0; b < bank.size(); ++b) {
            energies[b][t] = frameBands[b];
        }
    }
    return energies;
}

template <typename Transform> Rows mapped(Rows rows, Transform transform)
{
    for (auto& row : rows) {
        for (double& value : row) {
            value = transform(value);
        }
    }
    return rows;
}

// Whisper: uncentred 400-sample frames every 160 samples, log10 clamped at
// 1e-10, floored 8 below the maximum, (x + 4) / 4.
inline Rows whisper(const std::vector<float>& audio)
{
    const std::vector<double> signal(audio.begin(), audio.end());
    const auto logs = mapped(
        bandEnergies(signal, audio.size() / 160, 0, 0, hann(400, true), htkFilterbank(), dftTable(400, &whisperAngle)),
        [](double energy) { return std::log10(std::max(energy, 1e-10)); });
    double loudest = -INFINITY;
    for (const auto& row : logs) {
        loudest = std::max(loudest, *std::max_element(row.begin(), row.end()));
    }
    return mapped(logs, [&](double value) { return (std::max(value, loudest - 8.0) + 4.0) / 4.0; });
}

// NeMo's flat forms: y[i] = x[i] − 0.97·x[i − 1] with x[−1] = `last`, padded
// with 256 zeros each side; frame t is the symmetric 400-sample window over
// padded samples t·160 + 56 … in the middle of a 512-point frame;
// ln(2^-24 + energy). `frames` frames.
inline Rows nemoCentred(const std::vector<float>& audio, double last, std::size_t frames)
{
    std::vector<double> padded(audio.size() + 512, 0.0);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        padded[256 + i] = audio[i] - 0.97 * (i == 0 ? last : audio[i - 1]);
    }
    return mapped(
        bandEnergies(padded, frames, 56, 56, hann(400, false), slaneyFilterbank(), dftTable(512, &exactAngle)),
        [](double energy) { return std::log(std::ldexp(1.0, -24) + energy); });
}

// NeMo's nested form: no pre-emphasis or padding, the window from the start
// of each 512-point frame, ln of the energy clamped at 1e-10.
inline Rows nemoNested(const std::vector<float>& audio)
{
    const std::vector<double> signal(audio.begin(), audio.end());
    const std::size_t frames = audio.size() >= 400 ? (audio.size() - 400) / 160 + 1 : 1;
    return mapped(bandEnergies(signal, frames, 0, 0, hann(400, false), slaneyFilterbank(), dftTable(512, &exactAngle)),
        [](double energy) { return std::log(std::max(energy, 1e-10)); });
}

// Broadband noise under a 440 Hz tone, speech-loud: every DFT bin carries
// energy, so the comparison is not dominated by rounding in empty bins.
inline std::vector<float> testSignal(std::size_t count, unsigned seed)
{
    auto signal = Platform::dsp::testing::uniformNoise(count, seed, 0.1f);
    for (std::size_t i = 0; i < count; ++i) {
        signal[i]
            += 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return signal;
}

// Relative tolerance 1e-4 (absolute below magnitude 1).
inline void expectClose(float actual, double expected, const std::string& where)
{
    EXPECT_NEAR(actual, expected, 1e-4 * std::max(1.0, std::abs(expected))) << where;
}

} // namespace MelReference
