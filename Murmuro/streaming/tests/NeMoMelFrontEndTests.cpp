/*
 * Checks NeMoMelSpectrogram's three outputs against the double-precision MelReference: computeFlat
 * in mel-major order, computeFlatTransposed in frame-major order, and the nested compute as
 * [0][band][frame]. The tests pin each form's frame count and the log value of silence. They check
 * agreement within rounding, and that the sample before the chunk reaches only the first frames.
 * They also check that the DFT is planned once at 512 points through the injected factory, and the
 * published window and filterbank.
 */
#include "Murmuro/streaming/HannWindow.h"
#include "Murmuro/streaming/NeMoMelFrontEnd.h"

#include "MelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using Murmuro::NeMoMelSpectrogram;
using Platform::dsp::ComplexDft;

namespace {

// The flat forms take the log of 2^-24 + energy, so zero energy gives lnGuard; the nested form
// clamps energy at 1e-10, so zero gives lnFloor.
constexpr float lnGuard = -16.635532f; // ln 2^-24
constexpr float lnFloor = -23.025851f; // ln 1e-10

std::string cell(std::size_t band, std::size_t frame)
{
    return "band " + std::to_string(band) + ", frame " + std::to_string(frame);
}

// Value of band b, frame t in either flat layout.
float melMajorAt(const NeMoMelSpectrogram::FlatFeatures& f, std::size_t b, std::size_t t)
{
    // Mel-major: band b is a row of melLength values, which fits computeFlat, whose melLength
    // equals its frame count.
    return f.mel[b * static_cast<std::size_t>(f.melLength) + t];
}

float frameMajorAt(const NeMoMelSpectrogram::FlatFeatures& f, std::size_t b, std::size_t t)
{
    // Frame-major: each frame holds its 128 bands together.
    return f.mel[t * 128 + b];
}

struct FlatCountCase {
    std::size_t samples;
    int flatFrames;
    int transposedFrames; // melLength; 0 is the one-frame placeholder
};

class NeMoFlatFrameCount : public testing::TestWithParam<FlatCountCase> { };

// computeFlat has n / 160 + 1 frames below 48 samples past a hop and
// n / 160 + 2 from there; computeFlatTransposed n / 160.
TEST_P(NeMoFlatFrameCount, framesAndSizesOfBothLayouts)
{
    const auto [samples, flatFrames, transposedFrames] = GetParam();
    NeMoMelSpectrogram mel;
    const std::vector<float> audio(samples, 0.01f);

    const auto flat = mel.computeFlat(audio, 0.0f);
    EXPECT_EQ(flat.melLength, flatFrames);
    EXPECT_EQ(flat.numFrames, flatFrames);
    EXPECT_EQ(flat.mel.size(), 128u * static_cast<std::size_t>(flatFrames));

    const auto transposed = mel.computeFlatTransposed(audio, 0.0f);
    EXPECT_EQ(transposed.melLength, transposedFrames);
    // A melLength of 0 still comes with one frame, of zeros rather than lnGuard, so numFrames
    // stays 1.
    if (transposedFrames == 0) {
        EXPECT_EQ(transposed.numFrames, 1);
        EXPECT_EQ(transposed.mel, std::vector<float>(128, 0.0f));
    } else {
        EXPECT_EQ(transposed.numFrames, transposedFrames);
        EXPECT_EQ(transposed.mel.size(), 128u * static_cast<std::size_t>(transposedFrames));
    }
}

// Worked cases: 208 = 160 + 48 reaches the 48-sample mark, so computeFlat gives 1 + 2 = 3 frames
// while the transposed form gives 208 / 160 = 1. 159 samples are under one hop, so the transposed
// form has melLength 0 and only its placeholder frame.
INSTANTIATE_TEST_SUITE_P(Lengths, NeMoFlatFrameCount,
    testing::Values(FlatCountCase { 1, 1, 0 }, FlatCountCase { 159, 2, 0 }, FlatCountCase { 160, 2, 1 },
        FlatCountCase { 207, 2, 1 }, FlatCountCase { 208, 3, 1 }, FlatCountCase { 2560, 17, 16 },
        FlatCountCase { 10080, 64, 63 }, FlatCountCase { 16000, 101, 100 }, FlatCountCase { 50928, 320, 318 }));

// Nothing to pre-emphasise: one silent frame, and no sample is read.
TEST(NeMoMelSpectrogram, emptyChunkIsOneSilentFrame)
{
    NeMoMelSpectrogram mel;
    // A null pointer with zero length: computeFlat must produce its frame without reading the
    // span, and the last sample 0.5 changes nothing.
    const auto flat = mel.computeFlat(std::span<const float>(static_cast<const float*>(nullptr), 0), 0.5f);
    EXPECT_EQ(flat.melLength, 1);
    EXPECT_EQ(flat.numFrames, 1);
    EXPECT_EQ(flat.mel, std::vector<float>(128, lnGuard));

    const auto transposed = mel.computeFlatTransposed({}, 0.5f);
    EXPECT_EQ(transposed.melLength, 0);
    EXPECT_EQ(transposed.numFrames, 1);
    EXPECT_EQ(transposed.mel, std::vector<float>(128, 0.0f));
}

struct NestedCountCase {
    std::size_t samples;
    int frames;
};

class NeMoNestedFrameCount : public testing::TestWithParam<NestedCountCase> { };

TEST_P(NeMoNestedFrameCount, truncatingFrameCountAndEmptyBelowOneWindow)
{
    const auto [samples, frames] = GetParam();
    const auto nested = NeMoMelSpectrogram().compute(std::vector<float>(samples, 0.01f));
    EXPECT_EQ(nested.melLength, frames);
    if (frames == 0) {
        EXPECT_TRUE(nested.mel.empty());
        return;
    }
    // One batch entry of 128 bands, each a row of `frames` values.
    ASSERT_EQ(nested.mel.size(), 1u);
    ASSERT_EQ(nested.mel[0].size(), 128u);
    for (const auto& row : nested.mel[0]) {
        EXPECT_EQ(row.size(), static_cast<std::size_t>(frames));
    }
}

// From 400 samples the nested count is (n − 400) / 160 + 1, truncating, so 559 gives 1 and 560
// gives 2. 241 to 399 samples give one frame, and 240 or fewer give none.
INSTANTIATE_TEST_SUITE_P(Lengths, NeMoNestedFrameCount,
    testing::Values(NestedCountCase { 0, 0 }, NestedCountCase { 240, 0 }, NestedCountCase { 241, 1 },
        NestedCountCase { 400, 1 }, NestedCountCase { 559, 1 }, NestedCountCase { 560, 2 }));

TEST(NeMoMelSpectrogram, silenceGivesTheLogGuardOrTheLogFloor)
{
    NeMoMelSpectrogram mel;
    const std::vector<float> silence(2560, 0.0f);
    // 2560 silent samples give 17 flat frames and 16 transposed frames at lnGuard, and (2560 −
    // 400) / 160 + 1 = 14 nested frames at lnFloor.
    EXPECT_EQ(mel.computeFlat(silence, 0.0f).mel, std::vector<float>(128 * 17, lnGuard));
    EXPECT_EQ(mel.computeFlatTransposed(silence, 0.0f).mel, std::vector<float>(128 * 16, lnGuard));
    const auto nested = mel.compute(silence);
    for (const auto& row : nested.mel.at(0)) {
        EXPECT_EQ(row, std::vector<float>(14, lnFloor));
    }
}

TEST(NeMoMelSpectrogram, flatFormsMatchTheDefinitionWithinRounding)
{
    NeMoMelSpectrogram mel;
    // A length that is no whole number of hops, so the last frames reach into
    // the trailing padding.
    const auto audio = MelReference::testSignal(10080 + 77, 11);
    const auto flat = mel.computeFlat(audio, 0.25f);
    const auto transposed = mel.computeFlatTransposed(audio, 0.25f);
    const auto expected = MelReference::nemoCentred(audio, 0.25f, static_cast<std::size_t>(flat.melLength));
    // 10157 samples are 63 hops plus 77, past the 48-sample mark, so there are 63 + 2 = 65 flat
    // frames and 63 transposed ones. The transposed frames are checked against the first 63
    // reference frames.
    ASSERT_EQ(flat.melLength, 65);
    ASSERT_EQ(transposed.melLength, 63);
    for (std::size_t b = 0; b < 128; ++b) {
        for (std::size_t t = 0; t < 65; ++t) {
            MelReference::expectClose(melMajorAt(flat, b, t), expected[b][t], "mel-major " + cell(b, t));
            if (t < 63) {
                MelReference::expectClose(frameMajorAt(transposed, b, t), expected[b][t], "frame-major " + cell(b, t));
            }
        }
    }
}

TEST(NeMoMelSpectrogram, nestedFormMatchesTheDefinitionWithinRounding)
{
    NeMoMelSpectrogram mel;
    // 300 samples take the one-frame case below a full window; 1000 samples give (1000 − 400) /
    // 160 + 1 = 4 frames.
    for (const std::size_t samples : { std::size_t { 300 }, std::size_t { 1000 } }) {
        const auto audio = MelReference::testSignal(samples, 5);
        const auto nested = mel.compute(audio);
        const auto expected = MelReference::nemoNested(audio);
        ASSERT_EQ(static_cast<std::size_t>(nested.melLength), expected[0].size()) << samples;
        for (std::size_t b = 0; b < 128; ++b) {
            for (std::size_t t = 0; t < expected[b].size(); ++t) {
                MelReference::expectClose(
                    nested.mel[0][b][t], expected[b][t], std::to_string(samples) + " samples, " + cell(b, t));
            }
        }
    }
}

// The sample before the chunk enters only the first pre-emphasised sample,
// which the windows of frames 0 and 1 cover.
TEST(NeMoMelSpectrogram, lastAudioSampleChangesOnlyTheFramesOverTheFirstSample)
{
    NeMoMelSpectrogram mel;
    const auto audio = MelReference::testSignal(2560, 9);
    const auto flat0 = mel.computeFlat(audio, 0.0f);
    const auto flat1 = mel.computeFlat(audio, 0.8f);
    const auto transposed0 = mel.computeFlatTransposed(audio, 0.0f);
    const auto transposed1 = mel.computeFlatTransposed(audio, 0.8f);
    for (std::size_t t = 0; t < 17; ++t) {
        int flatChanged = 0;
        int transposedChanged = 0;
        for (std::size_t b = 0; b < 128; ++b) {
            flatChanged += melMajorAt(flat0, b, t) != melMajorAt(flat1, b, t);
            if (t < 16) {
                transposedChanged += frameMajorAt(transposed0, b, t) != frameMajorAt(transposed1, b, t);
            }
        }
        // In the reference the first pre-emphasised sample sits at padded index 256, and frame t
        // covers padded t·160 + 56 … t·160 + 455. Frames 0 (56…455) and 1 (216…615) include it,
        // and frame 2 (from 376) does not. The comparison uses !=, so later frames must be
        // bit-identical.
        if (t < 2) {
            EXPECT_GT(flatChanged, 0) << "frame " << t;
            EXPECT_GT(transposedChanged, 0) << "frame " << t;
        } else {
            EXPECT_EQ(flatChanged, 0) << "frame " << t;
            EXPECT_EQ(transposedChanged, 0) << "frame " << t;
        }
    }
}

// The DFT is planned once, at 512 points, however often the instance runs;
// without a plan every spectrum is silent and nothing throws.
TEST(NeMoMelSpectrogram, plansOnceAndFallsBackToSilentSpectraWithoutAPlan)
{
    // The factory records every length it is asked for.
    std::vector<std::size_t> requested;
    NeMoMelSpectrogram planned([&](std::size_t length) {
        requested.push_back(length);
        return ComplexDft::plan(length);
    });
    const auto audio = MelReference::testSignal(2560, 4);
    planned.computeFlat(audio, 0.0f);
    planned.computeFlatTransposed(audio, 0.0f);
    planned.compute(audio);
    // One request in all, across three calls in three forms on one instance.
    EXPECT_EQ(requested, std::vector<std::size_t> { 512 });

    NeMoMelSpectrogram unplanned([](std::size_t) { return nullptr; });
    // With a null plan the loud signal still comes out as silence: lnGuard in both flat forms and
    // 14 frames of lnFloor in the nested form.
    EXPECT_EQ(unplanned.computeFlat(audio, 0.3f).mel, std::vector<float>(128 * 17, lnGuard));
    EXPECT_EQ(unplanned.computeFlatTransposed(audio, 0.3f).mel, std::vector<float>(128 * 16, lnGuard));
    const auto nested = unplanned.compute(audio);
    ASSERT_EQ(nested.melLength, 14);
    for (const auto& row : nested.mel.at(0)) {
        EXPECT_EQ(row, std::vector<float>(14, lnFloor));
    }
}

TEST(NeMoMelSpectrogram, publishesItsSlaneyFilterbankAndSymmetricWindow)
{
    NeMoMelSpectrogram mel;
    EXPECT_EQ(mel.getHannWindow(), Murmuro::hannWindow(400, false));
    const auto expected = MelReference::slaneyFilterbank();
    const auto& bank = mel.getFilterbank();
    ASSERT_EQ(bank.size(), 128u);
    for (std::size_t b = 0; b < 128; ++b) {
        // 257 = 512 / 2 + 1 bins of the 512-point DFT.
        ASSERT_EQ(bank[b].size(), 257u);
        // Relative to the band's peak: near a triangle's feet a weight is the
        // small difference of two frequencies, rounded in single precision.
        const double peak = *std::max_element(expected[b].begin(), expected[b].end());
        for (std::size_t k = 0; k < 257; ++k) {
            EXPECT_NEAR(bank[b][k], expected[b][k], 1e-4 * peak) << "band " << b << ", bin " << k;
        }
    }
}

} // namespace
