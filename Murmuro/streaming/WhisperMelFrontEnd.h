#pragma once

#include <span>
#include <vector>

namespace Murmuro {

// Whisper-style log-mel features of 16 kHz mono audio: 400-sample frames every
// 160 samples under a periodic Hann window, the 400-point DFT as matrix
// products against cosine and sine tables, 128 HTK mel bands with area
// normalisation, log10, a range limited to 8 decades below the loudest value
// and the scaling (x + 4) / 4. All in single precision.
//
// One instance serves one caller at a time; the tables are built once.
class WhisperMelSpectrogram {
public:
    static constexpr int nFFT = 400;
    static constexpr int hopLength = 160;
    static constexpr int nMels = 128;
    static constexpr int sampleRate = 16000;
    // DFT bins 0…200.
    static constexpr int nBins = nFFT / 2 + 1;

    WhisperMelSpectrogram();

    // 128 rows (bands) of T = audio.size() / 160 values: band m of frame t at
    // [m][t]. Frame t starts at sample t·160, nothing is padded before the
    // signal and samples past its end count as 0. No rows at all for fewer
    // than 160 samples.
    std::vector<std::vector<float>> compute(std::span<const float> audio) const;

private:
    // log10 of the band energies of `frameCount` frames from `firstFrame` on,
    // each clamped to [1e-10, largest float], into columns of `rows`.
    void logMelOfFrames(std::span<const float> audio, std::size_t firstFrame, std::size_t frameCount,
        std::vector<std::vector<float>>& rows) const;

    std::vector<float> hannWindow;
    // Band m, bin k at m·201 + k.
    std::vector<float> melFilterbankFlat;
    // cos and sin of θ(k, n) at k·400 + n.
    std::vector<float> dftCos;
    std::vector<float> dftSin;
};

} // namespace Murmuro
