#include "Murmuro/streaming/WhisperMelFrontEnd.h"

#include "Murmuro/streaming/HannWindow.h"
#include "Platform/dsp/MatrixProducts.h"
#include "Platform/dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Murmuro {

namespace {

namespace dsp = Platform::dsp;

constexpr std::size_t kFrame = WhisperMelSpectrogram::nFFT;
constexpr std::size_t kHop = WhisperMelSpectrogram::hopLength;
constexpr std::size_t kBins = WhisperMelSpectrogram::nBins;
constexpr std::size_t kMels = WhisperMelSpectrogram::nMels;
// Frames transformed per pair of matrix products: large enough for the BLAS
// to run at full speed, small enough that the working matrices of an hour of
// audio stay at a few megabytes.
constexpr std::size_t kFramesPerBlock = 256;
constexpr float kLargestFloat = std::numeric_limits<float>::max();

float htkMel(float hz)
{
    return 2595.0f * std::log10(1.0f + hz / 700.0f);
}

// The HTK triangles over bins 0…200 (f_k = 16000·k / 400), 0 to 8000 Hz, each
// scaled to unit area by 2 / (right − left).
std::vector<float> htkFilterbank()
{
    constexpr int edges = WhisperMelSpectrogram::nMels + 2;
    const float melMin = htkMel(0.0f);
    const float melMax = htkMel(8000.0f);
    std::vector<float> hz(edges);
    for (int i = 0; i < edges; ++i) {
        const float mel = melMin + ((melMax - melMin) * static_cast<float>(i)) / static_cast<float>(edges - 1);
        hz[i] = (std::pow(10.0f, mel / 2595.0f) - 1.0f) * 700.0f;
    }
    std::vector<float> bank(kMels * kBins, 0.0f);
    for (std::size_t b = 0; b < kMels; ++b) {
        const float lowerWidth = hz[b + 1] - hz[b];
        const float upperWidth = hz[b + 2] - hz[b + 1];
        const float areaNorm = 2.0f / (hz[b + 2] - hz[b]);
        for (std::size_t k = 0; k < kBins; ++k) {
            const float f = static_cast<float>(16000 * k) / static_cast<float>(kFrame);
            const float rising = (f - hz[b]) / lowerWidth;
            const float falling = (hz[b + 2] - f) / upperWidth;
            bank[b * kBins + k] = std::max(0.0f, std::min(rising, falling)) * areaNorm;
        }
    }
    return bank;
}

// θ(k, n) = (k·c)·n in single precision, the product k·c formed first.
void buildDftTables(std::vector<float>& cosines, std::vector<float>& sines)
{
    constexpr float c = -0.015707964f;
    cosines.resize(kBins * kFrame);
    sines.resize(kBins * kFrame);
    for (std::size_t k = 0; k < kBins; ++k) {
        const float kc = static_cast<float>(k) * c;
        for (std::size_t n = 0; n < kFrame; ++n) {
            const float theta = kc * static_cast<float>(n);
            cosines[k * kFrame + n] = std::cos(theta);
            sines[k * kFrame + n] = std::sin(theta);
        }
    }
}

} // namespace

WhisperMelSpectrogram::WhisperMelSpectrogram()
    : hannWindow(Murmuro::hannWindow(kFrame, true))
    , melFilterbankFlat(htkFilterbank())
{
    buildDftTables(dftCos, dftSin);
}

std::vector<std::vector<float>> WhisperMelSpectrogram::compute(std::span<const float> audio) const
{
    if (audio.size() < kHop) {
        return {};
    }
    const std::size_t frames = audio.size() / kHop;
    std::vector<std::vector<float>> rows(kMels, std::vector<float>(frames));
    for (std::size_t first = 0; first < frames; first += kFramesPerBlock) {
        logMelOfFrames(audio, first, std::min(kFramesPerBlock, frames - first), rows);
    }

    float loudest = -std::numeric_limits<float>::infinity();
    for (const auto& row : rows) {
        loudest = std::max(loudest, dsp::maximum(row));
    }
    for (auto& row : rows) {
        dsp::clip(row, loudest - 8.0f, kLargestFloat);
        for (float& value : row) {
            value = (value + 4.0f) / 4.0f;
        }
    }
    return rows;
}

void WhisperMelSpectrogram::logMelOfFrames(std::span<const float> audio, std::size_t firstFrame, std::size_t frameCount,
    std::vector<std::vector<float>>& rows) const
{
    // Frame-major: frame i of the block at i·400.
    std::vector<float> windowed(frameCount * kFrame, 0.0f);
    for (std::size_t i = 0; i < frameCount; ++i) {
        const std::size_t start = (firstFrame + i) * kHop;
        const std::size_t available = std::min(kFrame, audio.size() - start);
        for (std::size_t j = 0; j < available; ++j) {
            windowed[i * kFrame + j] = audio[start + j] * hannWindow[j];
        }
    }

    // Re and Im of every frame's bins (frame-major, 201 per frame), then the
    // power spectrum in place of Re, then the bands of every frame, band-major.
    std::vector<float> real(frameCount * kBins);
    std::vector<float> imag(frameCount * kBins);
    const dsp::MatrixView frameMatrix { windowed, frameCount, kFrame };
    dsp::multiply(frameMatrix, dsp::Transpose::none, { dftCos, kBins, kFrame }, dsp::Transpose::transposed, real);
    dsp::multiply(frameMatrix, dsp::Transpose::none, { dftSin, kBins, kFrame }, dsp::Transpose::transposed, imag);
    dsp::squaredMagnitudes(real, imag, real);
    std::vector<float> mel(kMels * frameCount);
    dsp::multiply({ melFilterbankFlat, kMels, kBins }, dsp::Transpose::none, { real, frameCount, kBins },
        dsp::Transpose::transposed, mel);

    dsp::clip(mel, 1e-10f, kLargestFloat);
    for (std::size_t m = 0; m < kMels; ++m) {
        float* row = rows[m].data() + firstFrame;
        const float* bandValues = mel.data() + m * frameCount;
        for (std::size_t i = 0; i < frameCount; ++i) {
            row[i] = std::log10(bandValues[i]);
        }
    }
}

} // namespace Murmuro
