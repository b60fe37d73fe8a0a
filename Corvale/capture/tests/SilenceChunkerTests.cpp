/*
 * Exercises SilenceChunker, which buffers 16-bit audio, scales it to floats and cuts chunks at
 * silence. cutPoint is tested directly on float audio. At 16 kHz it searches nothing below 240,000
 * samples. Above that it checks 3,200-sample windows over the last 80,000 samples, counted back
 * from the end, and cuts after the newest window whose mean square is below silenceThreshold. With
 * no silence, it takes everything once 400,000 samples are reached. The append tests run the same
 * rules through the buffer, checking that each chunk keeps its start time, that the leftover stays
 * buffered, and how cutRemainder and reset behave at the edges.
 */
#include "Corvale/capture/SilenceChunker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Corvale {
namespace {

// About -30 dBFS: a mean square of 9.3e-4, well above the silence threshold.
constexpr std::int16_t loudSample = 1000;
// A mean square of 8.4e-5: quiet room noise, below the threshold.
constexpr std::int16_t quietLevel = 300;

// Alternating ±level, so every window has the same mean square.
std::vector<std::int16_t> squareWave(std::size_t count, std::int16_t level = loudSample)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(i % 2 == 0 ? level : -level);
    }
    return samples;
}

// Concatenates the pieces in order, so a case can place silence at an exact sample offset.
std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> pieces)
{
    std::vector<std::int16_t> all;
    for (const auto& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

std::vector<std::int16_t> zeros(std::size_t count)
{
    return std::vector<std::int16_t>(count, 0);
}

// Feeds `samples` in capture-sized buffers and collects every chunk cut.
std::vector<AudioChunk> feed(
    SilenceChunker& chunker, const std::vector<std::int16_t>& samples, std::size_t bufferSize = 2048)
{
    std::vector<AudioChunk> chunks;
    // The last buffer is shorter when the length is not a multiple of bufferSize; append returns a
    // chunk only when it cuts one.
    for (std::size_t offset = 0; offset < samples.size(); offset += bufferSize) {
        const std::size_t count = std::min(bufferSize, samples.size() - offset);
        if (auto chunk = chunker.append(std::span(samples).subspan(offset, count))) {
            chunks.push_back(std::move(*chunk));
        }
    }
    return chunks;
}

// Scales samples the way append does, as IntegerSamplesAreDividedBy32767 checks, so cutPoint sees
// the same floats.
std::vector<float> scaled(const std::vector<std::int16_t>& samples)
{
    std::vector<float> out;
    for (const std::int16_t sample : samples) {
        out.push_back(static_cast<float>(sample) / 32767.0f);
    }
    return out;
}

TEST(SilenceChunkerCutPoint, FollowsTheNewestSilentWindowOfTheLookBack)
{
    const std::size_t n = 240'000;
    // With n = 240,000, the look-back spans [160,000, 240,000), which is 25 windows of 3,200
    // samples.
    const std::size_t lookBackStart = n - 80'000;
    struct Case {
        const char* name;
        std::vector<std::int16_t> audio;
        std::optional<std::size_t> expected;
    };
    // Expected values are cut positions in samples: a silent window at [160,000, 163,200) cuts at
    // its end, 163,200. In the straddling case, the zeros from 161,600 to 164,800 fill only half
    // of each of two windows, which leaves both mean squares at half the loud level, above the
    // threshold.
    const Case cases[] = {
        { "below the analysis threshold nothing is searched", joined({ squareWave(239'999 - 3'200), zeros(3'200) }),
            std::nullopt },
        { "loud throughout waits for more audio", squareWave(n), std::nullopt },
        { "newest window silent cuts everything", joined({ squareWave(n - 3'200), zeros(3'200) }), n },
        { "oldest window of the look-back", joined({ squareWave(lookBackStart), zeros(3'200), squareWave(76'800) }),
            163'200 },
        { "two silent windows: the newer one wins",
            joined({ squareWave(lookBackStart + 3'200), zeros(3'200), squareWave(3'200 * 5), zeros(3'200),
                squareWave(3'200 * 17) }),
            lookBackStart + 3'200 * 8 },
        { "quiet noise counts as silence",
            joined({ squareWave(lookBackStart), squareWave(3'200, quietLevel), squareWave(76'800) }), 163'200 },
        { "silence before the look-back is not seen",
            joined({ squareWave(lookBackStart - 3'200), zeros(3'200), squareWave(80'000) }), std::nullopt },
        { "silence straddling two windows silences neither",
            joined({ squareWave(lookBackStart + 1'600), zeros(3'200), squareWave(80'000 - 4'800) }), std::nullopt },
        { "just below the forced cut waits", squareWave(399'999), std::nullopt },
        { "the forced cut takes everything", squareWave(400'000), 400'000 },
        { "the forced cut beyond 25 s", squareWave(401'408), 401'408 },
        { "silence wins over the forced cut", joined({ squareWave(400'000), zeros(3'200), squareWave(3'200) }),
            403'200 },
    };
    // SCOPED_TRACE names the failing case in the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SilenceChunker::cutPoint(scaled(c.audio)), c.expected);
    }
}

// A window whose mean square, computed as the chunker does, is exactly the
// single-precision threshold: a loud first sample and a second one that
// tunes the sum to the one float that divides down to it.
std::optional<std::vector<float>> windowAtTheThreshold()
{
    // The search below finds a sum only if this threshold times 3,200 lies between 0.3199 and
    // 0.3201.
    const float threshold = SilenceChunker::silenceThreshold;
    // Steps through every float in that range, looking for a sum that divides down to exactly the
    // threshold.
    for (float sum = 0.3199f; sum < 0.3201f; sum = std::nextafter(sum, 1.0f)) {
        if (sum / 3'200.0f != threshold) {
            continue;
        }
        // Puts most of the sum in the first sample and the small rest in the second.
        const float loud = std::sqrt(sum * 0.99f);
        float tuning = std::sqrt(sum - loud * loud);
        // Rounding can miss the sum, so the second sample moves one ulp toward it per step, up to
        // 64 times.
        for (int step = 0; step < 64; ++step) {
            const float reached = loud * loud + tuning * tuning;
            if (reached == sum) {
                std::vector<float> window(3'200, 0.0f);
                window[0] = loud;
                window[1] = tuning;
                return window;
            }
            tuning = std::nextafter(tuning, reached < sum ? 1.0f : 0.0f);
        }
    }
    // No exact window was found; the test asserts against this.
    return std::nullopt;
}

TEST(SilenceChunkerCutPoint, AMeanSquareEqualToTheThresholdIsNotSilent)
{
    auto window = windowAtTheThreshold();
    ASSERT_TRUE(window);
    // Silence requires the mean square to be strictly below the threshold.
    EXPECT_FALSE(SilenceChunker::isSilent(*window));

    const float loud = (*window)[0];
    const float sum = loud * loud + (*window)[1] * (*window)[1];
    // Lowers the second sample one ulp at a time until the float sum drops below the threshold
    // sum.
    while (loud * loud + (*window)[1] * (*window)[1] >= sum) {
        (*window)[1] = std::nextafter((*window)[1], 0.0f);
    }
    EXPECT_TRUE(SilenceChunker::isSilent(*window)) << "the next smaller sum is silent";
}

TEST(SilenceChunkerAppend, SteadyLoudAudioIsCutInFullByTheBufferThatReaches25Seconds)
{
    SilenceChunker chunker;
    // 195 buffers hold 399,360 samples; the 196th brings 401,408.
    const auto chunks = feed(chunker, squareWave(2048 * 196));

    // The search that starts at 240,000 samples finds no silence in the square wave, so only the
    // forced cut fires.
    ASSERT_EQ(chunks.size(), 1u);
    // The forced cut takes everything buffered, including the 1,408 samples past 400,000, and
    // leaves nothing behind.
    EXPECT_EQ(chunks[0].samples.size(), 401'408u);
    EXPECT_EQ(chunks[0].startMilliseconds, 0);
    EXPECT_EQ(chunker.bufferedSampleCount(), 0u);
    EXPECT_EQ(chunker.emittedSampleCount(), 401'408);
}

TEST(SilenceChunkerAppend, TheSearchRunsOnTheBufferThatCrosses15SecondsRelativeToItsEnd)
{
    SilenceChunker chunker;
    // The 118th buffer ends at 241,664, so the windows start at 161,664 and
    // the one at 200,064 lies wholly inside the zeros at [200,000, 204,000).
    const auto chunks = feed(chunker, joined({ squareWave(200'000), zeros(4'000), squareWave(37'664) }));

    // 117 buffers reach only 239,616 samples, so no search runs before the 118th buffer, which is
    // also the last one.
    ASSERT_EQ(chunks.size(), 1u);
    // The cut falls at the end of the window [200,064, 203,264), leaving 38,400 samples buffered.
    EXPECT_EQ(chunks[0].samples.size(), 203'264u);
    EXPECT_EQ(chunker.bufferedSampleCount(), 241'664u - 203'264u);
}

TEST(SilenceChunkerAppend, LaterChunksStartWhereTheEarlierOnesEndedAndResetRestartsTheTimeline)
{
    SilenceChunker chunker;
    // A single 240,000-sample append reaches the search threshold at once.
    auto first = chunker.append(joined({ squareWave(160'000), zeros(3'200), squareWave(76'800) }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->samples.size(), 163'200u);
    EXPECT_EQ(first->startMilliseconds, 0);
    EXPECT_EQ(chunker.bufferedSampleCount(), 76'800u);

    // The 77,800 buffered samples are below 240,000, so no search runs and no chunk is cut.
    EXPECT_FALSE(chunker.append(squareWave(1'000)));
    auto rest = chunker.cutRemainder();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->samples.size(), 77'800u);
    // The start follows the 163,200 samples already emitted: 163,200 / 16 = 10,200 ms.
    EXPECT_EQ(rest->startMilliseconds, 10'200);
    EXPECT_FALSE(chunker.cutRemainder()) << "nothing left to cut";

    EXPECT_FALSE(chunker.append(squareWave(5'000)));
    // reset drops the 5,000 buffered samples, and the next chunk starts at 0 ms again.
    chunker.reset();
    EXPECT_EQ(chunker.bufferedSampleCount(), 0u);
    chunker.append(squareWave(17));
    auto afterReset = chunker.cutRemainder();
    ASSERT_TRUE(afterReset);
    EXPECT_EQ(afterReset->startMilliseconds, 0);
    EXPECT_EQ(afterReset->samples.size(), 17u);
}

TEST(SilenceChunkerAppend, IntegerSamplesAreDividedBy32767)
{
    SilenceChunker chunker;
    const std::vector<std::int16_t> extremes { -32768, 32767, 0, 1 };
    chunker.append(extremes);
    const auto chunk = chunker.cutRemainder();

    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->samples[0], -32768.0f / 32767.0f);
    // Dividing by 32767 rather than 32768 maps 32767 to exactly 1.0 and puts −32768 just below
    // −1.0.
    EXPECT_LT(chunk->samples[0], -1.0f);
    EXPECT_EQ(chunk->samples[1], 1.0f);
    EXPECT_EQ(chunk->samples[2], 0.0f);
    EXPECT_EQ(chunk->samples[3], 1.0f / 32767.0f);
}

} // namespace
} // namespace Corvale
