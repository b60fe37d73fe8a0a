/*
 * Computes log-mel features. The constructor builds a symmetric Hann window, a Slaney mel
 * filterbank (also flattened row by row for a matrix product) and a DFT plan, and preallocates
 * scratch buffers. computeFlat and computeFlatTransposed centre each frame on zero-padded,
 * pre-emphasised input and write mel-major or frame-major output. Both go through
 * logMelOfCentredFrame and powerSpectrumOfFrame, which overwrite member buffers, so one instance
 * must not run two computations at once. compute is a separate path with no padding or
 * pre-emphasis that returns nested rows and allocates its own FFT buffers.
 */
#include "Murmuro/streaming/NeMoMelFrontEnd.h"

#include "Murmuro/streaming/HannWindow.h"
#include "Platform/dsp/MatrixProducts.h"
#include "Platform/dsp/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

namespace {

namespace dsp = Platform::dsp;

constexpr std::size_t kFrame = NeMoMelSpectrogram::nFFT;
constexpr std::size_t kWindow = NeMoMelSpectrogram::winLength;
constexpr std::size_t kHop = NeMoMelSpectrogram::hopLength;
constexpr std::size_t kBins = NeMoMelSpectrogram::nBins;
constexpr std::size_t kMels = NeMoMelSpectrogram::nMels;
// Zeros padded on each side of the signal, and around the window in a frame.
constexpr std::size_t kSignalPad = kFrame / 2;
// Centres the 400-sample window in the 512-sample frame: (512 − 400) / 2 = 56.
constexpr std::size_t kWindowOffset = (kFrame - kWindow) / 2;

// The Slaney scale: linear at 200/3 Hz per mel below 1000 Hz (mel 15),
// logarithmic with a step of ln 6.4 / 27 above.
constexpr float kHzPerMel = 66.666664f;
constexpr float kBreakHz = 1000.0f;
// The mel value at the 1000 Hz break: 1000 / 66.666664 ≈ 15.
constexpr float kBreakMel = 15.000001f;
constexpr float kLogStep = 0.068751775f;

// Below the break, 500 Hz gives 500 / 66.666664 = 7.5 mel; above it, the mel value rises by 1 for
// each factor of e^0.068751775 in frequency.
float slaneyMel(float hz)
{
    return hz >= kBreakHz ? std::log(hz / kBreakHz) / kLogStep + kBreakMel : hz / kHzPerMel;
}

float slaneyHz(float mel)
{
    return mel >= kBreakMel ? kBreakHz * std::exp((mel - kBreakMel) * kLogStep) : mel * kHzPerMel;
}

// Slaney triangles over bins 0…256 (f_k = 16000·k / 512), each scaled to unit
// area by 2 / (right − left).
std::vector<std::vector<float>> slaneyFilterbank()
{
    // Each triangle needs a left, a centre and a right edge, and neighbours share edges, hence
    // nMels + 2 points.
    constexpr int edges = NeMoMelSpectrogram::nMels + 2;
    const float melMin = slaneyMel(NeMoMelSpectrogram::fMin);
    const float melMax = slaneyMel(NeMoMelSpectrogram::fMax);
    std::vector<float> hz(edges);
    for (int i = 0; i < edges; ++i) {
        // The edges are evenly spaced in mel between fMin and fMax, then mapped back to Hz.
        hz[i] = slaneyHz(melMin + ((melMax - melMin) * static_cast<float>(i)) / static_cast<float>(edges - 1));
    }
    std::vector<std::vector<float>> bank(kMels, std::vector<float>(kBins, 0.0f));
    for (std::size_t b = 0; b < kMels; ++b) {
        const float left = hz[b];
        const float centre = hz[b + 1];
        const float right = hz[b + 2];
        const float areaNorm = 2.0f / (right - left);
        for (std::size_t k = 0; k < kBins; ++k) {
            // Bin frequency: bin 32 is 16000 × 32 / 512 = 1000 Hz.
            const float f = static_cast<float>(16000 * k) / static_cast<float>(kFrame);
            // The rising side is half-open and the falling side closed, so a bin exactly at the
            // centre takes the peak value areaNorm.
            if (left <= f && f < centre) {
                bank[b][k] = (areaNorm * (f - left)) / (centre - left);
            } else if (centre <= f && f <= right) {
                bank[b][k] = (areaNorm * (right - f)) / (right - centre);
            }
        }
    }
    return bank;
}

// Mel row b occupies positions b·kBins through (b + 1)·kBins − 1 in the flat copy.
std::vector<float> flattened(const std::vector<std::vector<float>>& rows)
{
    std::vector<float> flat;
    for (const auto& row : rows) {
        flat.insert(flat.end(), row.begin(), row.end());
    }
    return flat;
}

int asCount(std::size_t value)
{
    return static_cast<int>(value);
}

} // namespace

// Uses the default DFT planner.
NeMoMelSpectrogram::NeMoMelSpectrogram()
    : NeMoMelSpectrogram(&dsp::ComplexDft::plan)
{
}

NeMoMelSpectrogram::NeMoMelSpectrogram(const DftPlanner& planner)
    : hannWindow(Murmuro::hannWindow(kWindow, false))
    , melFilterbank(slaneyFilterbank())
    , melFilterbankFlat(flattened(melFilterbank))
    , fftSetup(planner(kFrame))
    , imagIn(kFrame, 0.0f)
    , realOut(kFrame, 0.0f)
    , imagOut(kFrame, 0.0f)
    , powerSpec(kBins, 0.0f)
    , frame(kFrame, 0.0f)
    , melFrame(kMels, 0.0f)
{
}

NeMoMelSpectrogram::~NeMoMelSpectrogram() = default;

NeMoMelSpectrogram::FlatFeatures NeMoMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample)
{
    // Empty audio still yields one frame, each value log(logZeroGuard), reported with both counts
    // 1.
    if (audio.empty()) {
        // No sample to pre-emphasise: the one frame a chunk this short has
        // is silent.
        return { std::vector<float>(kMels, std::log(logZeroGuard)), 1, 1 };
    }
    // Padding both sides centres frames: 1600 samples give (1600 + 512 − 400) / 160 + 1 = 10 + 1 =
    // 11 frames.
    const std::size_t frames = (audio.size() + kSignalPad * 2 - kWindow) / kHop + 1;
    std::vector<float> out(kMels * frames);
    for (std::size_t t = 0; t < frames; ++t) {
        logMelOfCentredFrame(audio, lastAudioSample, t);
        for (std::size_t b = 0; b < kMels; ++b) {
            // Mel-major: each mel band's frames lie together at b·frames + t.
            out[b * frames + t] = melFrame[b];
        }
    }
    return { std::move(out), asCount(frames), asCount(frames) };
}

NeMoMelSpectrogram::FlatFeatures NeMoMelSpectrogram::computeFlatTransposed(
    std::span<const float> audio, float lastAudioSample)
{
    // Under one hop of audio gives a single zero-filled row with counts 0 and 1, unlike
    // computeFlat's silent frame.
    if (audio.size() < kHop) {
        return { std::vector<float>(kMels, 0.0f), 0, 1 };
    }
    // One frame per full hop: 1600 samples give 10 frames, one fewer than computeFlat.
    const std::size_t frames = audio.size() / kHop;
    std::vector<float> out(frames * kMels);
    for (std::size_t t = 0; t < frames; ++t) {
        logMelOfCentredFrame(audio, lastAudioSample, t);
        // Frame-major: frame t's mel values lie together at t·kMels.
        std::copy(melFrame.begin(), melFrame.end(), out.begin() + static_cast<std::ptrdiff_t>(t * kMels));
    }
    return { std::move(out), asCount(frames), asCount(frames) };
}

// Frame t covers the padded signal s[t·160 … t·160 + 511], with the window
// on s[t·160 + 56 …], i.e. input samples t·160 − 200 … t·160 + 199. The
// pre-emphasised samples y[i] = x[i] − 0.97·x[i − 1] (x[−1] being
// `lastAudioSample`) are formed here, so no padded copy of the chunk is made.
void NeMoMelSpectrogram::logMelOfCentredFrame(std::span<const float> audio, float lastAudioSample, std::size_t t)
{
    // Clearing first leaves the frame's edges and any positions falling in the signal padding at
    // zero.
    std::fill(frame.begin(), frame.end(), 0.0f);
    const std::size_t n = audio.size();
    const std::size_t windowStart = t * kHop + kWindowOffset;
    for (std::size_t j = 0; j < kWindow; ++j) {
        const std::size_t padded = windowStart + j;
        // Positions inside the padding hold no input sample.
        if (padded < kSignalPad || padded >= kSignalPad + n) {
            continue;
        }
        const std::size_t i = padded - kSignalPad;
        // Sample 0 pre-emphasises against lastAudioSample, so consecutive chunks continue one
        // filter without a jump at the boundary.
        const float emphasised = i == 0 ? audio[0] + (-preemph * lastAudioSample) : audio[i - 1] * -preemph + audio[i];
        frame[kWindowOffset + j] = emphasised * hannWindow[j];
    }
    powerSpectrumOfFrame();
    // melFrame is the flattened filterbank times the power spectrum, one value per mel band.
    dsp::multiply({ melFilterbankFlat, kMels, kBins }, powerSpec, melFrame);
    for (float& value : melFrame) {
        // Adding logZeroGuard keeps a silent band finite instead of log(0).
        value = std::log(logZeroGuard + value);
    }
}

void NeMoMelSpectrogram::powerSpectrumOfFrame()
{
    // Without a DFT plan, powerSpec keeps its previous contents, which are all zeros until a plan
    // has run.
    if (!fftSetup) {
        return;
    }
    fftSetup->forward(frame, imagIn, realOut, imagOut);
    // Only the first kBins outputs are used, the non-redundant half of a real signal's DFT.
    dsp::squaredMagnitudes(std::span(realOut).first(kBins), std::span(imagOut).first(kBins), powerSpec);
}

NeMoMelSpectrogram::NestedFeatures NeMoMelSpectrogram::compute(std::span<const float> audio)
{
    const std::size_t n = audio.size();
    // 241 is the smallest length with a frame: (241 − 400) / 160 truncates to 0, giving 1, while
    // 240 gives −1 + 1 = 0.
    if (n < 241) {
        return {};
    }
    // (n − 400) / 160 + 1, truncating toward zero as signed division does.
    const std::size_t frames = static_cast<std::size_t>((static_cast<long long>(n) - 400) / 160 + 1);
    std::vector<std::vector<float>> rows(kMels, std::vector<float>(frames));
    for (std::size_t t = 0; t < frames; ++t) {
        std::vector<float> windowed(kFrame, 0.0f);
        const std::size_t start = t * kHop;
        // The window starts at the frame start, not at offset 56, and samples past the end of a
        // short input stay zero.
        for (std::size_t j = 0; j < kWindow && start + j < n; ++j) {
            windowed[j] = audio[start + j] * hannWindow[j];
        }
        std::vector<float> power(kBins, 0.0f);
        if (fftSetup) {
            const std::vector<float> zeros(kFrame, 0.0f);
            std::vector<float> re(kFrame), im(kFrame);
            fftSetup->forward(windowed, zeros, re, im);
            dsp::squaredMagnitudes(std::span(re).first(kBins), std::span(im).first(kBins), power);
        }
        for (std::size_t b = 0; b < kMels; ++b) {
            const auto& weights = melFilterbank[b];
            float energy = 0.0f;
            for (std::size_t k = 0; k < std::min(weights.size(), kBins); ++k) {
                energy += weights[k] * power[k];
            }
            // Energy is floored at 1e-10 before the log, where the centred path adds logZeroGuard
            // instead.
            rows[b][t] = std::log(energy <= 1e-10f ? 1e-10f : energy);
        }
    }
    return { { std::move(rows) }, asCount(frames) };
}

} // namespace Murmuro
