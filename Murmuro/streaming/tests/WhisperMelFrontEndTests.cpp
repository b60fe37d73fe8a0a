/*
 * Checks WhisperMelSpectrogram::compute, whose result is 128 band rows, each holding one value per
 * frame. The tests cover how many frames each input length yields, the constant output for
 * silence, element-wise agreement with MelReference::whisper, and the floor that the loudest value
 * puts under the quieter ones.
 */
#include "Murmuro/streaming/WhisperMelFrontEnd.h"

#include "MelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Murmuro::WhisperMelSpectrogram;

namespace {

// One parameter case: the input length in samples, and the expected frame count for every band.
struct FrameCountCase {
    std::size_t samples;
    std::size_t frames;
};

class WhisperFrameCount : public testing::TestWithParam<FrameCountCase> { };

// The cases expect one frame per whole 160-sample hop: 16159 gives 100 and 159 gives none. With no
// frames, compute returns no rows at all rather than 128 empty ones.
TEST_P(WhisperFrameCount, oneFramePerWholeHopAndNoRowsBelowOne)
{
    const auto [samples, frames] = GetParam();
    const auto rows = WhisperMelSpectrogram().compute(std::vector<float>(samples, 0.01f));
    if (frames == 0) {
        EXPECT_TRUE(rows.empty());
        return;
    }
    ASSERT_EQ(rows.size(), 128u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.size(), frames);
    }
}

// The cases are the lengths at and around the hop boundary, plus one second (16000) and one second
// with 159 extra samples.
INSTANTIATE_TEST_SUITE_P(Lengths, WhisperFrameCount,
    testing::Values(FrameCountCase { 0, 0 }, FrameCountCase { 159, 0 }, FrameCountCase { 160, 1 },
        FrameCountCase { 16000, 100 }, FrameCountCase { 16159, 100 }));

TEST(WhisperMelSpectrogram, silenceIsTheLogFloorScaled)
{
    // The ASSERT stops at the first mismatch, so a wrong value is reported once rather than for
    // all 128 × 100 values.
    for (const auto& row : WhisperMelSpectrogram().compute(std::vector<float>(16000, 0.0f))) {
        for (const float value : row) {
            ASSERT_FLOAT_EQ(value, -1.5f);
        }
    }
}

// 300 frames span two blocks of the batched transform; the last frames run
// past the end of the input.
TEST(WhisperMelSpectrogram, matchesTheDefinitionWithinRounding)
{
    // The 77 extra samples are less than one hop, so the frame count stays at 300.
    const auto audio = MelReference::testSignal(300 * 160 + 77, 7);
    const auto rows = WhisperMelSpectrogram().compute(audio);
    const auto expected = MelReference::whisper(audio);
    ASSERT_EQ(rows.size(), 128u);
    for (std::size_t b = 0; b < 128; ++b) {
        ASSERT_EQ(rows[b].size(), expected[b].size());
        for (std::size_t t = 0; t < rows[b].size(); ++t) {
            MelReference::expectClose(
                rows[b][t], expected[b][t], "band " + std::to_string(b) + ", frame " + std::to_string(t));
        }
    }
}

// A loud stretch around sample 1,000 sets the maximum g; the silent rest sits at
// the floor (g − 8 + 4) / 4, two below the loudest scaled value.
TEST(WhisperMelSpectrogram, aLoudFrameFloorsQuieterValuesEightDecadesDown)
{
    std::vector<float> audio(20 * 160, 0.0f);
    const auto tone = MelReference::testSignal(400, 3);
    // The tone covers samples 800 to 1199.
    std::copy(tone.begin(), tone.end(), audio.begin() + 5 * 160);
    const auto rows = WhisperMelSpectrogram().compute(audio);
    const auto expected = MelReference::whisper(audio);

    float loudest = -INFINITY;
    for (const auto& row : rows) {
        loudest = std::max(loudest, *std::max_element(row.begin(), row.end()));
    }
    const float floor = loudest - 2.0f;
    for (std::size_t b = 0; b < 128; ++b) {
        for (std::size_t t = 0; t < rows[b].size(); ++t) {
            EXPECT_GE(rows[b][t], floor - 1e-5f);
            MelReference::expectClose(
                rows[b][t], expected[b][t], "band " + std::to_string(b) + ", frame " + std::to_string(t));
        }
        // Frame 15 starts at sample 2400, well after the tone ends at sample 1200, so it must sit
        // exactly at the floor.
        EXPECT_NEAR(rows[b][15], floor, 1e-5f) << "silent frame, band " << b;
    }
}

} // namespace
