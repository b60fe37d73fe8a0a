#pragma once

#include "Platform/dsp/ComplexDft.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Murmuro {

// NeMo-style log-mel features of 16 kHz mono audio: a symmetric 400-sample
// Hann window in a 512-point DFT frame every 160 samples, 128 Slaney mel
// bands from 0 to 8000 Hz and the natural logarithm. The flat forms (the
// streaming recognisers' hot path) pre-emphasise with 0.97, pad 256 zeros on
// each side, centre the window in the frame and add 2^-24 before the
// logarithm; the nested form does none of that. All in single precision.
//
// The DFT is planned once, in the constructor, and freed with the instance.
// When it cannot be planned every power spectrum is zero: the flat forms then
// give ln 2^-24 in every cell. No method throws on any input length.
//
// One instance serves one caller at a time (the methods share its work
// buffers).
class NeMoMelSpectrogram {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int nFFT = 512;
    static constexpr int hopLength = 160;
    static constexpr int winLength = 400;
    static constexpr int nMels = 128;
    static constexpr float fMin = 0.0f;
    static constexpr float fMax = 8000.0f;
    static constexpr float preemph = 0.97f;
    static constexpr float logZeroGuard = 0x1p-24f;
    // DFT bins 0…256.
    static constexpr int nBins = nFFT / 2 + 1;

    // Flat features: mel-major (band b of frame t at b·T + t, a [1, 128, T]
    // tensor) or frame-major (at t·128 + b, a [1, T, 128] tensor).
    struct FlatFeatures {
        std::vector<float> mel;
        int melLength = 0;
        int numFrames = 0;
    };

    // Nested features: one outer element of 128 rows of T values, [0][b][t].
    struct NestedFeatures {
        std::vector<std::vector<std::vector<float>>> mel;
        int melLength = 0;
    };

    // Makes the DFT plan for a length; null when it cannot.
    using DftPlanner = std::function<std::unique_ptr<Platform::dsp::ComplexDft>(std::size_t length)>;

    NeMoMelSpectrogram();
    // Plans the 512-point DFT with `planner` instead of the platform's.
    explicit NeMoMelSpectrogram(const DftPlanner& planner);
    ~NeMoMelSpectrogram();
    NeMoMelSpectrogram(const NeMoMelSpectrogram&) = delete;
    NeMoMelSpectrogram& operator=(const NeMoMelSpectrogram&) = delete;

    // T = (n − 400) / 160 + 1 frames (truncating, so 241…399 samples give
    // one), each window starting at sample t·160 and not centred. ([], 0) for
    // fewer than 241 samples. Band energies at or below 1e-10 count as 1e-10.
    NestedFeatures compute(std::span<const float> audio);

    // The mel-major features of one chunk: T = (n + 112) / 160 + 1 frames,
    // frame t centred on input sample t·160. `lastAudioSample` is the sample
    // before the chunk, the pre-emphasis's x[−1]. An empty chunk gives one
    // frame of ln 2^-24 (silence). Allocates only the result.
    FlatFeatures computeFlat(std::span<const float> audio, float lastAudioSample);

    // The frame-major features of the same frames, but T = n / 160 of them;
    // below 160 samples a placeholder of 128 zeros with melLength 0 and
    // numFrames 1. Allocates only the result.
    FlatFeatures computeFlatTransposed(std::span<const float> audio, float lastAudioSample);

    // Band b, bin k at [b][k].
    const std::vector<std::vector<float>>& getFilterbank() const noexcept { return melFilterbank; }
    const std::vector<float>& getHannWindow() const noexcept { return hannWindow; }

private:
    // The 128 values ln(2^-24 + band energy) of centred frame t into melFrame.
    void logMelOfCentredFrame(std::span<const float> audio, float lastAudioSample, std::size_t t);
    // |DFT|² of bins 0…256 of `frame` into powerSpec; zeros without a plan.
    void powerSpectrumOfFrame();

    std::vector<float> hannWindow;
    std::vector<std::vector<float>> melFilterbank;
    // Band b, bin k at b·257 + k.
    std::vector<float> melFilterbankFlat;
    std::unique_ptr<Platform::dsp::ComplexDft> fftSetup;
    std::vector<float> imagIn;
    std::vector<float> realOut;
    std::vector<float> imagOut;
    std::vector<float> powerSpec;
    std::vector<float> frame;
    std::vector<float> melFrame;
};

} // namespace Murmuro
