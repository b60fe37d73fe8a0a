#include "Platform/audio/TempoStretcher.h"

#include "Platform/PlatformError.h"
#include "Platform/audio/testing/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

using Platform::PlatformError;
using Platform::audio::TempoStretcher;

namespace tempo_stretcher_tests {

constexpr double kRate = 24000;

std::size_t expectedLength(std::size_t frames, double tempo)
{
    return static_cast<std::size_t>(std::llround(static_cast<double>(frames) / tempo));
}

// Where the audio first rises above a quiet level, in seconds.
double onsetSeconds(const std::vector<float>& samples)
{
    for (std::size_t index = 0; index < samples.size(); ++index) {
        if (std::fabs(samples[index]) > 0.05f) {
            return static_cast<double>(index) / kRate;
        }
    }
    return -1;
}

TEST(TempoStretcherTest, SineKeepsItsPitchAtEveryTempoAndTakesTheTempoLength)
{
    const auto tone = AudioTestSignals::sine(440, kRate, 24000);
    for (const double tempo : { 0.5, 0.7, 1.4, 2.0 }) {
        SCOPED_TRACE(tempo);
        const auto stretched = TempoStretcher::stretch(tone, kRate, tempo);

        ASSERT_EQ(stretched.size(), expectedLength(tone.size(), tempo));
        const auto middle = AudioTestSignals::middle(stretched);
        EXPECT_NEAR(AudioTestSignals::zeroCrossingFrequency(middle, kRate), 440.0, 440.0 * 0.02);
        EXPECT_NEAR(AudioTestSignals::rms(middle), AudioTestSignals::rms(tone), 0.05);
        // The tail the stretcher holds back until the end is not lost.
        const std::vector<float> lastTwentieth(
            stretched.end() - static_cast<std::ptrdiff_t>(stretched.size() / 20), stretched.end());
        EXPECT_GT(AudioTestSignals::rms(lastTwentieth), 0.2) << "tail of tempo " << tempo;
    }
}

TEST(TempoStretcherTest, SoundStaysWhereTheTempoPutsIt)
{
    // Half a second of silence, then a tone: slowed to 0.7 the tone must
    // start near 0.5 / 0.7 s, not shifted by the stretcher's buffering.
    std::vector<float> samples(12000, 0.0f);
    const auto tone = AudioTestSignals::sine(300, kRate, 12000);
    samples.insert(samples.end(), tone.begin(), tone.end());

    const auto stretched = TempoStretcher::stretch(samples, kRate, 0.7);

    EXPECT_NEAR(onsetSeconds(stretched), 0.5 / 0.7, 0.03);
}

TEST(TempoStretcherTest, NormalTempoAndEmptyInputComeBackUnchanged)
{
    const auto tone = AudioTestSignals::sine(440, kRate, 1000);

    EXPECT_EQ(TempoStretcher::stretch(tone, kRate, 1.0), tone);
    EXPECT_TRUE(TempoStretcher::stretch({}, kRate, 0.7).empty());
}

TEST(TempoStretcherTest, InputShorterThanOneProcessingStepStillGetsItsLength)
{
    const std::vector<float> few(10, 0.25f);

    EXPECT_EQ(TempoStretcher::stretch(few, kRate, 0.7).size(), 14u);
}

TEST(TempoStretcherTest, UnusableTempoOrRateIsRefused)
{
    const std::vector<float> samples(100, 0.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate;
        double tempo;
    };
    for (const auto& c : { Case { kRate, 0.0 }, Case { kRate, -0.7 }, Case { kRate, nan }, Case { kRate, 0.05 },
             Case { kRate, 11.0 }, Case { 0.0, 0.7 }, Case { 22050.5, 0.7 }, Case { nan, 0.7 } }) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " tempo " << c.tempo);
        try {
            TempoStretcher::stretch(samples, c.rate, c.tempo);
            ADD_FAILURE() << "expected a PlatformError";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "TempoStretcher");
        }
    }
}

} // namespace tempo_stretcher_tests

namespace tempo_stretcher_tests {

// The stretcher's library turns subnormals off for the whole process as it
// loads; a process that links it (this one) must still keep them, or float
// arithmetic elsewhere rounds differently (ln of the smallest float becomes
// minus infinity).
TEST(TempoStretcherTest, LinkingTheStretcherKeepsSubnormalFloats)
{
    volatile float smallest = std::numeric_limits<float>::denorm_min();
    const float half = smallest * 2.0f / 2.0f;
    EXPECT_EQ(half, std::numeric_limits<float>::denorm_min());
    EXPECT_TRUE(std::isfinite(std::log(smallest)));
    EXPECT_GT(smallest + 0.0f, 0.0f);
}

} // namespace tempo_stretcher_tests
