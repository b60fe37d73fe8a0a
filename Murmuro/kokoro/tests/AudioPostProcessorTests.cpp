/*
 * Checks AudioPostProcessor's filters at 24 kHz: coefficient values in single precision, that
 * arrays too short to filter are left unchanged, and the first samples of the rumble, shelf and
 * smoothing filters against hand-derived values. It also checks that applyTtsPostProcessing chains
 * rumble removal, an optional de-ess shelf and optional smoothing exactly as asked.
 */
#include "Murmuro/kokoro/AudioPostProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Murmuro::AudioPostProcessorTests {
namespace {

constexpr float rate = 24000;

// A deterministic sine offset by 0.2, so the signal carries a constant component plus varied
// samples for the filter chain to change.
std::vector<float> sampleRamp(std::size_t count)
{
    std::vector<float> samples;
    for (std::size_t k = 0; k < count; ++k) {
        samples.push_back(std::sin(0.37f * static_cast<float>(k)) + 0.2f);
    }
    return samples;
}

TEST(AudioPostProcessorTest, CoefficientsAt24kHzInSinglePrecision)
{
    const auto shelf = AudioPostProcessor::shelfCoefficients(rate, 6000, -3);
    EXPECT_FLOAT_EQ(shelf.b0, 0.84139514f);
    EXPECT_FLOAT_EQ(shelf.b1, 0.085031606f);
    EXPECT_FLOAT_EQ(shelf.b2, 0.14581876f);
    EXPECT_FLOAT_EQ(shelf.a1, -0.10106043f);
    EXPECT_FLOAT_EQ(shelf.a2, 0.17330593f);
    EXPECT_FLOAT_EQ(AudioPostProcessor::rumbleCoefficient(rate, 80), 0.9794857f);
}

TEST(AudioPostProcessorTest, ShortArraysAreLeftAlone)
{
    std::vector<float> one { 0.7f };
    AudioPostProcessor::removeRumble(one, rate, 80);
    AudioPostProcessor::smoothHighFrequencies(one, rate, 10000);
    EXPECT_EQ(one, std::vector<float> { 0.7f });

    std::vector<float> two { 0.7f, -0.3f };
    AudioPostProcessor::deEss(two, rate, 6000, -3);
    EXPECT_EQ(two, (std::vector<float> { 0.7f, -0.3f }));
}

TEST(AudioPostProcessorTest, RumbleFilterKeepsTheFirstSampleAndBlocksDirectCurrent)
{
    std::vector<float> samples(2000, 0.5f);
    AudioPostProcessor::removeRumble(samples, rate, 80);
    // With a constant 0.5 input, the first sample passes through and the second is already exactly
    // zero, which pins both the start-up rule and the blocking of direct current.
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[1], 0.0f);
    EXPECT_EQ(samples.back(), 0.0f);

    // For the step 0, 1, 1 the second and third outputs are a and a squared, so once the input
    // stops changing, each output is the previous one scaled by a.
    std::vector<float> step { 0.0f, 1.0f, 1.0f };
    AudioPostProcessor::removeRumble(step, rate, 80);
    const float a = AudioPostProcessor::rumbleCoefficient(rate, 80);
    EXPECT_EQ(step[1], a);
    EXPECT_FLOAT_EQ(step[2], a * a);
}

TEST(AudioPostProcessorTest, ShelfFollowsTheTransposedDirectForm)
{
    std::vector<float> impulse { 1.0f, 0.0f, 0.0f, 0.0f };
    AudioPostProcessor::deEss(impulse, rate, 6000, -3);
    const auto k = AudioPostProcessor::shelfCoefficients(rate, 6000, -3);
    // With an impulse input the shelf gives y0 = b0, y1 = b1 - a1*y0 and y2 = b2 - a1*y1 - a2*y0.
    const float y1 = k.b1 - k.a1 * k.b0;
    const float y2 = k.b2 - k.a1 * y1 - k.a2 * k.b0;
    EXPECT_EQ(impulse[0], k.b0);
    EXPECT_FLOAT_EQ(impulse[1], y1);
    EXPECT_FLOAT_EQ(impulse[2], y2);
}

TEST(AudioPostProcessorTest, SmoothingMovesTowardsEachNewSample)
{
    std::vector<float> samples { 0.0f, 1.0f, 1.0f };
    AudioPostProcessor::smoothHighFrequencies(samples, rate, 10000);
    const float a = AudioPostProcessor::smoothingCoefficient(rate, 10000);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_FLOAT_EQ(samples[1], a);
    // Each output moves a fraction a from the previous output towards the new input. So y1 = 0 +
    // a*(1 - 0) = a, and y2 = a + a*(1 - a), which is the same as (1 - a)*a + a.
    EXPECT_FLOAT_EQ(samples[2], (1 - a) * a + a);
}

TEST(AudioPostProcessorTest, PostProcessingChainsTheFiltersAsAsked)
{
    struct Case {
        float deEssAmount;
        bool smoothing;
        bool expectShelf;
    };
    // These cases show the shelf is applied only for the negative amount -3, not for 0 or 2, while
    // smoothing follows its own flag. Exact equality also requires the filters to run in this
    // order.
    for (const Case& c :
        { Case { -3, false, true }, Case { 0, false, false }, Case { 2, true, false }, Case { -3, true, true } }) {
        SCOPED_TRACE(::testing::Message() << "deEss " << c.deEssAmount << " smoothing " << c.smoothing);
        std::vector<float> expected = sampleRamp(64);
        std::vector<float> actual = expected;
        AudioPostProcessor::removeRumble(expected, rate, 80);
        if (c.expectShelf) {
            AudioPostProcessor::deEss(expected, rate, 6000, c.deEssAmount);
        }
        if (c.smoothing) {
            AudioPostProcessor::smoothHighFrequencies(expected, rate, 10000);
        }
        AudioPostProcessor::applyTtsPostProcessing(actual, rate, c.deEssAmount, c.smoothing);
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
} // namespace Murmuro::AudioPostProcessorTests
