/*
 * Tests speech segmentation driven by per-chunk voice probabilities, where each probability covers
 * one 4096-sample chunk at 16 kHz. The configuration tests check derived sample counts, thresholds
 * and argument checks. Offline tests wrap probability lists into VadResult values with resultsOf,
 * pass them to segmentSpeech, and convert the output back to sample ranges with rangesOf.
 * Streaming tests send zero-filled chunks through a scripted model that replays given
 * probabilities, pass each returned state into the next call, and record the events. The last
 * tests run a real test model end to end and check VadSegment's sample conversions.
 */
#include "Murmuro/streaming/VadManager.h"
#include "Murmuro/streaming/tests/VadTestModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Murmuro::VadConfig;
using Murmuro::VadManager;
using Murmuro::VadResult;
using Murmuro::VadSegment;
using Murmuro::VadSegmentationConfig;
using Murmuro::VadStreamEvent;
using Murmuro::VadStreamState;
using Murmuro::testing::ProbabilityScript;
using Murmuro::testing::VadTestModels;

// Serves both as an accepted unlimited maximum speech duration and as a refused minimum.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// `count` chunks at `probability`.
std::vector<float> run(std::size_t count, float probability)
{
    return std::vector<float>(count, probability);
}

std::vector<float> joined(std::initializer_list<std::vector<float>> runs)
{
    std::vector<float> all;
    for (const auto& part : runs) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The other VadResult fields are fixed, so offline segmentation sees only the probabilities.
std::vector<VadResult> resultsOf(const std::vector<float>& probabilities)
{
    std::vector<VadResult> results;
    for (const float p : probabilities) {
        results.push_back(VadResult { p, false, 0.0, Murmuro::VadState::initial() });
    }
    return results;
}

using Range = std::pair<std::int64_t, std::int64_t>;

// Segment bounds are seconds; multiplying by 16000 and rounding to the nearest integer lets
// expectations be exact sample indices rather than floating-point times.
std::vector<Range> rangesOf(const std::vector<VadSegment>& segments)
{
    std::vector<Range> ranges;
    for (const VadSegment& segment : segments) {
        ranges.emplace_back(std::llround(segment.startTime * 16000), std::llround(segment.endTime * 16000));
    }
    return ranges;
}

TEST(VadSegmentationConfig, DefaultsThresholdsAndSampleCounts)
{
    const VadSegmentationConfig config;
    EXPECT_EQ(config, VadSegmentationConfig::defaultConfig());
    EXPECT_EQ(config.minSpeechDuration, 0.15);
    EXPECT_EQ(config.minSilenceDuration, 0.75);
    EXPECT_EQ(config.maxSpeechDuration, 14.0);
    EXPECT_EQ(config.speechPadding, 0.1);
    EXPECT_EQ(config.silenceThresholdForSplit, 0.3f);
    EXPECT_FALSE(config.negativeThreshold);
    EXPECT_EQ(config.negativeThresholdOffset, 0.15f);
    EXPECT_EQ(config.minSilenceAtMaxSpeech, 0.098);
    EXPECT_TRUE(config.useMaxPossibleSilenceAtMaxSpeech);

    // Each count is its duration times 16000: 0.15 s gives 2400, 0.75 s gives 12000, 0.1 s of
    // padding gives 1600 and 0.098 s gives 1568. The maximum also loses one 4096-sample chunk and
    // twice the padding: 224000 - 4096 - 3200 = 216704.
    const auto counts = config.sampleCounts();
    EXPECT_EQ(counts.minSpeech, 2400);
    EXPECT_EQ(counts.minSilence, 12000);
    EXPECT_EQ(counts.speechMargin, 1600);
    EXPECT_EQ(counts.minSplitSilence, 1568);
    EXPECT_EQ(counts.maxSpeech, 216704);
    VadSegmentationConfig unlimited;
    unlimited.maxSpeechDuration = kInfinity;
    // An infinite maximum maps to the largest int64 rather than going through a float-to-integer
    // conversion.
    EXPECT_EQ(unlimited.sampleCounts().maxSpeech, std::numeric_limits<std::int64_t>::max());
    VadSegmentationConfig tiny;
    tiny.maxSpeechDuration = 0.2; // 3200 - 4096 - 3200 is below 0
    EXPECT_EQ(tiny.sampleCounts().maxSpeech, 0);

    // 32-bit arithmetic: 0.85 - 0.15 lies just above 0.7.
    const auto thresholds = config.thresholds(0.85f);
    EXPECT_EQ(thresholds.upper, 0.85f);
    EXPECT_EQ(thresholds.lower, 0.70000005f);
    EXPECT_LT(0.7f, thresholds.lower);
    // Without an explicit negative threshold, the result is the given threshold minus 0.15,
    // floored at 0.01, so both 0.16 and 0.05 give 0.01.
    EXPECT_EQ(config.effectiveNegativeThreshold(0.16f), 0.01f);
    EXPECT_EQ(config.effectiveNegativeThreshold(0.05f), 0.01f);
    VadSegmentationConfig negative;
    negative.negativeThreshold = 0.5f;
    // An explicit negative threshold overrides the given 0.99: it becomes the lower bound, and the
    // upper bound is it plus the offset.
    EXPECT_EQ(negative.thresholds(0.99f).upper, 0.5f + 0.15f);
    EXPECT_EQ(negative.thresholds(0.99f).lower, 0.5f);
    EXPECT_EQ(negative.effectiveNegativeThreshold(0.99f), 0.5f);
    // 0.95 + 0.15 would exceed any probability, so the upper bound is capped at 1.0.
    negative.negativeThreshold = 0.95f;
    EXPECT_EQ(negative.thresholds(0.5f).upper, 1.0f);
}

TEST(VadSegmentationConfig, TheInitializerRefusesValuesOutsideTheirRanges)
{
    struct Case {
        const char* name;
        std::function<void(VadSegmentationConfig&)> change;
        bool accepted;
    };
    // Times 16000 this gives 9.3e18, beyond the int64 maximum of about 9.22e18, while the accepted
    // 9.2e18 case below still fits.
    constexpr double overflowing = 9.3e18 / 16000.0;
    const std::vector<Case> cases {
        { "defaults", [](auto&) {}, true },
        { "zero durations",
            [](auto& c) { c.minSpeechDuration = c.minSilenceDuration = c.speechPadding = c.minSilenceAtMaxSpeech = 0; },
            true },
        { "infinite maximum", [](auto& c) { c.maxSpeechDuration = kInfinity; }, true },
        { "probability bounds",
            [](auto& c) {
                c.silenceThresholdForSplit = 1;
                c.negativeThreshold = 0;
            },
            true },
        { "negative minimum speech", [](auto& c) { c.minSpeechDuration = -0.01; }, false },
        { "NaN minimum silence", [](auto& c) { c.minSilenceDuration = std::nan(""); }, false },
        { "zero maximum", [](auto& c) { c.maxSpeechDuration = 0; }, false },
        { "NaN maximum", [](auto& c) { c.maxSpeechDuration = std::nan(""); }, false },
        { "negative padding", [](auto& c) { c.speechPadding = -1; }, false },
        { "split threshold above 1", [](auto& c) { c.silenceThresholdForSplit = 1.01f; }, false },
        { "split threshold NaN", [](auto& c) { c.silenceThresholdForSplit = kNaN; }, false },
        { "negative threshold below 0", [](auto& c) { c.negativeThreshold = -0.1f; }, false },
        { "negative threshold NaN", [](auto& c) { c.negativeThreshold = kNaN; }, false },
        { "negative offset", [](auto& c) { c.negativeThresholdOffset = -0.01f; }, false },
        { "negative split silence", [](auto& c) { c.minSilenceAtMaxSpeech = -0.5; }, false },
        { "infinite minimum speech", [](auto& c) { c.minSpeechDuration = kInfinity; }, false },
        { "minimum silence beyond 64 bits", [](auto& c) { c.minSilenceDuration = overflowing; }, false },
        { "finite maximum beyond 64 bits", [](auto& c) { c.maxSpeechDuration = overflowing; }, false },
        { "padding beyond 64 bits", [](auto& c) { c.speechPadding = overflowing; }, false },
        { "largest minimum speech in 64 bits", [](auto& c) { c.minSpeechDuration = 9.2e18 / 16000.0; }, true },
    };
    for (const Case& c : cases) {
        VadSegmentationConfig v;
        c.change(v);
        // Rebuilding through the checking initializer from the edited default lets an accepted
        // case be compared field for field with the object it came from.
        const auto make = [&] {
            return VadSegmentationConfig(v.minSpeechDuration, v.minSilenceDuration, v.maxSpeechDuration,
                v.speechPadding, v.silenceThresholdForSplit, v.negativeThreshold, v.negativeThresholdOffset,
                v.minSilenceAtMaxSpeech, v.useMaxPossibleSilenceAtMaxSpeech);
        };
        if (c.accepted) {
            EXPECT_EQ(make(), v) << c.name;
        } else {
            EXPECT_THROW(make(), std::invalid_argument) << c.name;
        }
    }
}

// Settings changed after construction escape the checks; the counts
// derived from them saturate instead of overflowing.
TEST(VadSegmentationConfig, CountsOfUncheckedFieldsSaturate)
{
    // Plain field writes bypass the initializer. So 1e300 s saturates to the int64 maximum, NaN
    // becomes 0 and -1e300 becomes the minimum. The huge padding also drives the maximum speech
    // count down to 0.
    VadSegmentationConfig config;
    config.speechPadding = 1e300;
    config.minSilenceDuration = std::nan("");
    config.minSpeechDuration = -1e300;
    const auto counts = config.sampleCounts();
    EXPECT_EQ(counts.speechMargin, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(counts.minSilence, 0);
    EXPECT_EQ(counts.minSpeech, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(counts.maxSpeech, 0);
    // Offline segmentation from ready-made results runs with no model loaded. Here 12288 samples
    // are three chunks, all at 0.9.
    VadManager manager(VadManager::skipModelLoading);
    // A maximum of 0 samples cuts at the second chunk, and the two pieces
    // share their gap.
    EXPECT_EQ(rangesOf(manager.segmentSpeech(resultsOf(run(3, 0.9f)), 12288, config)),
        (std::vector<Range> { { 0, 6144 }, { 6144, 12288 } }));
}

// One offline case: probabilities, total audio length in samples, an edit applied to the default
// config, and the expected sample ranges.
struct OfflineCase {
    const char* name;
    std::vector<float> probabilities;
    std::int64_t length;
    std::function<void(VadSegmentationConfig&)> change;
    std::vector<Range> expected;
};

TEST(VadOfflineSegmentation, WorkedExamples)
{
    const auto defaults = [](VadSegmentationConfig&) {};
    // Chunks 0-9 and 12-21 are speech. Chunks 10-11 at 0.5 are silence but not below the 0.3 split
    // threshold; chunk 22 at 0.2 is. In 63 chunks (258048 samples) the maximum forces a split at
    // chunk 22: 22*4096 + 1600 = 91712 and 23*4096 - 1600 = 92608.
    const std::vector<float> splitExample
        = joined({ run(10, 0.9f), run(2, 0.5f), run(10, 0.9f), run(1, 0.2f), run(40, 0.9f) });
    // Here no chunk is below 0.3. The longest-silence rule picks chunks 10-11, giving 40960 + 1600
    // = 42560 and 49152 - 1600 = 47552; with that rule off, the latest silence, chunk 22, is used.
    const std::vector<float> noQuietSilence
        = joined({ run(10, 0.9f), run(2, 0.5f), run(10, 0.9f), run(1, 0.5f), run(40, 0.9f) });
    // With 0.3 s padding (4800 samples per side), more than half of the 8192-sample gap, the two
    // pieces meet at its middle, 20480 + 4096 = 24576. Without silence the cut gives 53*4096 +
    // 1600 = 218688 and 54*4096 - 1600 = 219584. Starts move back 1600 samples (8192 - 1600 =
    // 6592), and ends move forward but stop at the length.
    const std::vector<OfflineCase> cases {
        { "all speech", run(20, 0.9f), 81920, defaults, { { 0, 81920 } } },
        { "close segments share their gap", joined({ run(5, 0.9f), run(2, 0.1f), run(5, 0.9f) }), 49152,
            [](auto& c) {
                c.speechPadding = 0.3;
                c.minSilenceDuration = 0.25;
            },
            { { 0, 24576 }, { 24576, 49152 } } },
        { "split at the quiet silence", splitExample, 258048, defaults, { { 0, 91712 }, { 92608, 258048 } } },
        { "split at the longest silence", noQuietSilence, 258048, defaults, { { 0, 42560 }, { 47552, 258048 } } },
        { "split at the latest silence", noQuietSilence, 258048,
            [](auto& c) { c.useMaxPossibleSilenceAtMaxSpeech = false; }, { { 0, 91712 }, { 92608, 258048 } } },
        { "split without silence", run(70, 0.9f), 286720, defaults, { { 0, 218688 }, { 219584, 286720 } } },
        // Chunk 53 is silent when the split comes: its silence counts from
        // chunk 53 itself, so chunk 56 closes the new segment at 217088.
        { "split in silence", joined({ run(10, 0.9f), run(2, 0.1f), run(41, 0.9f), run(4, 0.1f), run(6, 0.9f) }),
            258048, defaults, { { 0, 42560 }, { 47552, 218688 }, { 231872, 258048 } } },
        { "never split without a maximum", run(100, 0.9f), 409600, [](auto& c) { c.maxSpeechDuration = kInfinity; },
            { { 0, 409600 } } },
        { "speech up to the end", joined({ run(5, 0.9f), run(2, 0.1f) }), 28672, defaults, { { 0, 28672 } } },
        { "enough silence closes", joined({ run(2, 0.1f), run(5, 0.9f), run(5, 0.1f) }), 49152, defaults,
            { { 6592, 30272 } } },
        { "open end of the minimum length", joined({ run(2, 0.1f), run(1, 0.9f) }), 8192 + 2400, defaults,
            { { 6592, 10592 } } },
        { "open end one sample short", joined({ run(2, 0.1f), run(1, 0.9f) }), 8192 + 2399, defaults, {} },
        { "0.7 is silence, NaN is neither", joined({ run(3, 0.9f), run(3, kNaN), run(5, 0.7f) }), 45056, defaults,
            { { 0, 26176 } } },
        { "no speech", run(10, 0.5f), 40960, defaults, {} },
        { "length 0", run(3, 0.9f), 0, defaults, {} },
        { "no results", {}, 4096, defaults, {} },
    };
    // An open final segment runs from its start chunk to the length: 8192 + 2400 leaves exactly
    // the 2400-sample minimum and is kept, while one sample fewer drops it. The NaN chunks neither
    // end speech nor start the silence, so the segment closes 1600 after 24576, where the 0.7
    // chunks begin.
    VadManager manager(VadManager::skipModelLoading);
    for (const OfflineCase& c : cases) {
        VadSegmentationConfig config;
        c.change(config);
        EXPECT_EQ(rangesOf(manager.segmentSpeech(resultsOf(c.probabilities), c.length, config)), c.expected) << c.name;
    }
}

TEST(VadOfflineSegmentation, TheManagersThresholdIsTheUpperOne)
{
    VadConfig config;
    config.defaultThreshold = 0.5f;
    VadManager manager(VadManager::skipModelLoading, config);
    // With defaultThreshold 0.5 the bounds are 0.5 and 0.35. The 0.6 chunks start speech, and the
    // four 0.3 chunks (16384 samples, more than 12000) close it at 8192 + 1600 = 9792.
    const auto results = resultsOf(joined({ run(2, 0.6f), run(4, 0.3f) }));
    EXPECT_EQ(rangesOf(manager.segmentSpeech(results, 24576)), (std::vector<Range> { { 0, 9792 } }));
    // A set negative threshold overrides the manager's 0.5, moving the upper bound to 0.65.
    VadSegmentationConfig negative;
    negative.negativeThreshold = 0.5f;
    EXPECT_TRUE(manager.segmentSpeech(results, 24576, negative).empty()) << "0.6 is below 0.65";
}

// Holds the index of the chunk that produced an event, its kind and its sample index. Defaulted
// equality lets whole event lists be compared.
struct Event {
    std::size_t chunk;
    VadStreamEvent::Kind kind;
    std::int64_t sample;
    bool operator==(const Event&) const = default;
};

// gtest finds PrintTo and uses it to show Events readably in failure messages.
void PrintTo(const Event& event, std::ostream* out)
{
    *out << "{chunk " << event.chunk << (event.kind == VadStreamEvent::Kind::speechStart ? " start " : " end ")
         << event.sample << "}";
}

// Runs one 4096-sample zero chunk per probability. The audio content does not matter, because the
// scripted model returns the next probability, as the check below confirms.
std::vector<Event> streamedEvents(
    const std::vector<float>& probabilities, const VadSegmentationConfig& config, float defaultThreshold = 0.85f)
{
    ProbabilityScript script(probabilities);
    VadConfig vadConfig;
    vadConfig.defaultThreshold = defaultThreshold;
    VadManager manager(vadConfig, script.model());
    VadStreamState state = manager.makeStreamState();
    std::vector<Event> events;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        const auto step = manager.processStreamingChunk(std::vector<float>(4096, 0.0f), state, config);
        // NaN never compares equal, so a scripted NaN is matched with isnan instead.
        EXPECT_TRUE(
            step.probability == probabilities[i] || (std::isnan(step.probability) && std::isnan(probabilities[i])))
            << i;
        if (step.event) {
            // Events from these calls are expected to carry no time, only a sample index.
            EXPECT_FALSE(step.event->time);
            events.push_back({ i, step.event->kind, step.event->sampleIndex });
        }
        // Each step returns a new state; passing it into the next call carries the triggered flag,
        // the pending end and the sample count forward.
        state = step.state;
    }
    return events;
}

TEST(VadStreaming, EventsWithHysteresis)
{
    using Kind = VadStreamEvent::Kind;
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        std::function<void(VadSegmentationConfig&)> change;
        std::vector<Event> expected;
        float defaultThreshold = 0.85f;
    };
    const auto defaults = [](VadSegmentationConfig&) {};
    // A start lies 1600 before its chunk, clamped at 0: chunk 3 gives 12288 - 1600 = 10688.
    // Silence is timed from the end of the first silent chunk. After 10 speech chunks that is
    // 45056, and chunk 13, ending at 57344, first reaches 12288 ≥ 12000. The end is then 45056 +
    // 1600 - 4096 = 42560. Values between the bounds, such as 0.75 or NaN, keep that timer
    // running; 0.85 reaches the upper bound and resets it.
    const std::vector<Case> cases {
        { "start at the first chunk", { 0.9f }, defaults, { { 0, Kind::speechStart, 0 } } },
        { "start moved back by the margin", { 0.1f, 0.1f, 0.1f, 0.9f }, defaults, { { 3, Kind::speechStart, 10688 } } },
        { "end after enough silence", joined({ run(10, 0.9f), run(4, 0.1f) }), defaults,
            { { 0, Kind::speechStart, 0 }, { 13, Kind::speechEnd, 42560 } } },
        { "0.7 is silence", joined({ run(1, 0.9f), run(4, 0.7f) }), defaults,
            { { 0, Kind::speechStart, 0 }, { 4, Kind::speechEnd, 5696 } } },
        { "0.75 keeps the silence running", joined({ run(1, 0.9f), run(1, 0.1f), run(2, 0.75f), run(1, 0.1f) }),
            defaults, { { 0, Kind::speechStart, 0 }, { 4, Kind::speechEnd, 5696 } } },
        { "NaN keeps the silence running", joined({ run(1, 0.9f), run(1, 0.1f), run(2, kNaN), run(1, 0.1f) }), defaults,
            { { 0, Kind::speechStart, 0 }, { 4, Kind::speechEnd, 5696 } } },
        { "0.85 ends the silence", joined({ run(1, 0.9f), run(1, 0.1f), run(1, 0.75f), run(1, 0.85f), run(3, 0.1f) }),
            defaults, { { 0, Kind::speechStart, 0 } } },
        { "no minimum silence ends at once", { 0.9f, 0.9f, 0.1f, 0.9f }, [](auto& c) { c.minSilenceDuration = 0; },
            { { 0, Kind::speechStart, 0 }, { 2, Kind::speechEnd, 9792 }, { 3, Kind::speechStart, 10688 } } },
        { "silence before speech changes nothing", run(6, 0.1f), defaults, {} },
        { "a negative threshold fixes both", { 0.6f, 0.5f + 0.15f, 0.55f, 0.55f, 0.55f, 0.49f, 0.49f, 0.49f, 0.49f },
            [](auto& c) { c.negativeThreshold = 0.5f; },
            { { 1, Kind::speechStart, 2496 }, { 8, Kind::speechEnd, 24576 + 1600 - 4096 } }, 0.99f },
    };
    // In the last case the bounds are 0.65 and 0.5. 0.6 does not start speech, but exactly 0.65
    // does, at 4096 - 1600 = 2496. The 0.55 chunks hold it, and the 0.49 chunks from chunk 5 start
    // timing silence at 24576.
    for (const Case& c : cases) {
        VadSegmentationConfig config;
        c.change(config);
        EXPECT_EQ(streamedEvents(c.probabilities, config, c.defaultThreshold), c.expected) << c.name;
    }
}

TEST(VadStreaming, StatesThroughTrailingSilence)
{
    // One chunk each: speech, silence, a value between the bounds, and the upper bound itself.
    ProbabilityScript script({ 0.9f, 0.1f, 0.75f, 0.85f });
    VadManager manager(VadConfig {}, script.model());
    VadStreamState state = manager.makeStreamState();
    EXPECT_EQ(state, VadStreamState::initial());
    struct Expected {
        bool triggered;
        std::optional<std::int64_t> tempEnd;
    };
    // The pending end becomes 8192, the end of the first silent chunk. It is kept through 0.75 and
    // cleared by 0.85, while the stream stays triggered throughout.
    for (const Expected& expected : { Expected { true, std::nullopt }, Expected { true, 8192 }, Expected { true, 8192 },
             Expected { true, std::nullopt } }) {
        const auto step = manager.processStreamingChunk(std::vector<float>(4096, 0.0f), state);
        EXPECT_EQ(step.state.triggered, expected.triggered);
        EXPECT_EQ(step.state.tempEndSample, expected.tempEnd);
        // The expected hidden state equals the number of inputs the script has received, so each
        // step must pass back the model state it was given.
        EXPECT_EQ(step.state.modelState.hiddenState, std::vector<float>(128, float(script.audioInputs().size())));
        state = step.state;
    }
    // Four chunks of 4096 samples.
    EXPECT_EQ(state.processedSamples, 16384);
}

TEST(VadStreaming, OddChunkLengthsCountWhatWasPassedIn)
{
    ProbabilityScript script({ 0.1f, 0.9f });
    VadManager manager(VadConfig {}, script.model());
    auto step = manager.processStreamingChunk(std::vector<float>(5000, 0.0f), manager.makeStreamState());
    EXPECT_EQ(step.state.processedSamples, 5000);
    step = manager.processStreamingChunk(std::vector<float>(100, 0.0f), step.state);
    EXPECT_EQ(step.state.processedSamples, 5100);
    ASSERT_TRUE(step.event);
    // The start is the 5000 samples counted before the speech chunk minus the 1600 margin, so it
    // follows the lengths actually passed in, not a fixed chunk size.
    EXPECT_EQ(step.event->sampleIndex, 3400);
}

TEST(VadStreaming, EventTimesAreRoundedHalvesAwayFromZero)
{
    // A silent lead of `lead` samples in one chunk, then speech: the start
    // lies the margin (1600) before the end of the lead.
    struct Case {
        std::size_t lead;
        int resolution;
        double time;
    };
    // A lead of 12288 gives 10688, which is 0.668 s; it rounds to 0.67, 0.7 or 1.0 at two, one or
    // zero digits, and stays unchanged at 400. Exact halves go up: 9600 gives 0.5 s, becoming 1.0
    // at zero digits; 5600 gives 0.25 s, becoming 0.3 at one digit.
    for (const Case& c :
        { Case { 12288, 2, 0.67 }, Case { 12288, 0, 1.0 }, Case { 12288, 1, 0.7 }, Case { 8192, 3, 0.412 },
            Case { 8192, 2, 0.41 }, Case { 9600, 0, 1.0 }, Case { 5600, 1, 0.3 }, Case { 12288, 400, 0.668 } }) {
        ProbabilityScript script({ 0.1f, 0.9f });
        VadManager manager(VadConfig {}, script.model());
        // The fourth argument, set here, makes events carry a time; the fifth sets how many
        // decimal places that time keeps.
        const auto lead = manager.processStreamingChunk(
            std::vector<float>(c.lead, 0.0f), manager.makeStreamState(), VadSegmentationConfig {}, true, c.resolution);
        EXPECT_FALSE(lead.event);
        const auto step = manager.processStreamingChunk(
            std::vector<float>(4096, 0.0f), lead.state, VadSegmentationConfig {}, true, c.resolution);
        ASSERT_TRUE(step.event && step.event->time) << c.lead;
        EXPECT_EQ(step.event->sampleIndex, static_cast<std::int64_t>(c.lead) - 1600);
        EXPECT_DOUBLE_EQ(*step.event->time, c.time) << c.lead << " at " << c.resolution;
        EXPECT_TRUE(step.event->isStart());
        EXPECT_FALSE(step.event->isEnd());
    }
}

TEST(VadStreaming, AFailedStepThrowsTheModelError)
{
    VadManager manager(VadConfig {}, VadTestModels::load(VadTestModels::ProbabilityOutput::missing));
    const auto state = manager.makeStreamState();
    // vadErrorOf runs the call and returns the error it threw. A test model without a probability
    // output makes the step fail.
    const auto error = Murmuro::testing::vadErrorOf([&] { manager.processStreamingChunk(run(4096, 0.1f), state); });
    EXPECT_EQ(error.kind(), Murmuro::VadErrorKind::modelProcessingFailed);
}

// The whole road through the runtime: 0.3 s of loud tone between quiet
// stretches gives one segment with the margin around it, and its samples.
TEST(VadSegmentationEndToEnd, SegmentsAndTheirSamples)
{
    VadManager manager(VadConfig {}, VadTestModels::load());
    // Four silent chunks, then three of tone from 16384 to 28672, then five silent ones. The
    // segment is the tone widened by 1600 on each side, 14784 to 30272.
    std::vector<float> samples = joined({ std::vector<float>(4 * 4096, 0.0f), VadTestModels::tone(0.1f, 3 * 4096),
        std::vector<float>(5 * 4096, 0.0f) });
    samples[5 * 4096] = 0.5f; // marks a sample inside the segment
    // Given raw samples, segmentSpeech runs the model itself.
    const auto segments = manager.segmentSpeech(samples);
    ASSERT_EQ(rangesOf(segments), (std::vector<Range> { { 16384 - 1600, 28672 + 1600 } }));
    EXPECT_EQ(segments[0].startSample(16000), 14784);
    // The count is end minus start: 30272 - 14784 = 15488.
    EXPECT_EQ(segments[0].sampleCount(16000), 28672 + 1600 - 14784);
    EXPECT_DOUBLE_EQ(segments[0].duration(), (28672.0 + 1600 - 14784) / 16000);
    const auto pieces = manager.segmentSpeechAudio(samples);
    ASSERT_EQ(pieces.size(), 1u);
    // Each piece is a copy of the input from the segment's start sample up to, but not including,
    // its end sample.
    EXPECT_EQ(pieces[0], std::vector<float>(samples.begin() + 14784, samples.begin() + 30272));
    // Empty input yields no pieces.
    EXPECT_TRUE(manager.segmentSpeechAudio({}).empty());
}

TEST(VadSegment, SampleConversionsDropTheFraction)
{
    const VadSegment segment { 0.10009, 0.2 };
    // 0.10009 s is 1601.44 samples, which is truncated to 1601; 0.2 s gives 3200, leaving a count
    // of 1599.
    EXPECT_EQ(segment.startSample(16000), 1601);
    EXPECT_EQ(segment.endSample(16000), 3200);
    EXPECT_EQ(segment.sampleCount(16000), 1599);
    // A NaN start with a huge end saturates the count at the int64 maximum.
    EXPECT_EQ((VadSegment { std::nan(""), 1e300 }).sampleCount(16000), std::numeric_limits<std::int64_t>::max());
}

} // namespace
