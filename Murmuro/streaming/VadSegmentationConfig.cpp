/*
 * Checks segmentation settings when constructed and derives from them the two probability
 * thresholds and the 16 kHz sample counts. Each check throws std::invalid_argument naming the
 * first field that fails, in declaration order. thresholds() picks the upper value and lowers it
 * through effectiveNegativeThreshold; sampleCounts() converts with saturating arithmetic, so
 * fields changed after construction cannot overflow.
 */
#include "Murmuro/streaming/VadSegmentationConfig.h"

#include "Murmuro/streaming/VadSampleArithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace Murmuro {

namespace {

constexpr double kSamplesPerSecond = 16000.0;
constexpr std::int64_t kChunkSamples = 4096;

void require(bool accepted, const char* field)
{
    if (!accepted) {
        throw std::invalid_argument(std::string("VadSegmentationConfig: ") + field + " is out of range");
    }
}

// Written so that NaN fails: every comparison with it is false.
bool fitsSampleCount(double seconds)
{
    // 2^63 is where int64 truncation starts to saturate, so the product must stay below it;
    // infinity fails too, and 1e15 s gives 1.6e19 samples, which is rejected.
    return seconds * kSamplesPerSecond < 9223372036854775808.0;
}

bool isDuration(double seconds)
{
    return seconds >= 0.0 && fitsSampleCount(seconds);
}

bool isProbability(float value)
{
    return value >= 0.0f && value <= 1.0f;
}

std::int64_t samplesOf(double seconds)
{
    return VadSampleArithmetic::truncatedSamples(seconds * kSamplesPerSecond);
}

} // namespace

VadSegmentationConfig::VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration,
    double maxSpeechDuration, double speechPadding, float silenceThresholdForSplit,
    std::optional<float> negativeThreshold, float negativeThresholdOffset, double minSilenceAtMaxSpeech,
    bool useMaxPossibleSilenceAtMaxSpeech)
    : minSpeechDuration(minSpeechDuration)
    , minSilenceDuration(minSilenceDuration)
    , maxSpeechDuration(maxSpeechDuration)
    , speechPadding(speechPadding)
    , silenceThresholdForSplit(silenceThresholdForSplit)
    , negativeThreshold(negativeThreshold)
    , negativeThresholdOffset(negativeThresholdOffset)
    , minSilenceAtMaxSpeech(minSilenceAtMaxSpeech)
    , useMaxPossibleSilenceAtMaxSpeech(useMaxPossibleSilenceAtMaxSpeech)
{
    require(isDuration(minSpeechDuration), "minSpeechDuration");
    require(isDuration(minSilenceDuration), "minSilenceDuration");
    // Infinity is let through by name because fitsSampleCount rejects it; NaN fails the > 0 test.
    require(maxSpeechDuration > 0.0 && (std::isinf(maxSpeechDuration) || fitsSampleCount(maxSpeechDuration)),
        "maxSpeechDuration");
    require(isDuration(speechPadding), "speechPadding");
    require(isProbability(silenceThresholdForSplit), "silenceThresholdForSplit");
    require(!negativeThreshold || isProbability(*negativeThreshold), "negativeThreshold");
    // No upper bound; NaN fails.
    require(negativeThresholdOffset >= 0.0f, "negativeThresholdOffset");
    require(isDuration(minSilenceAtMaxSpeech), "minSilenceAtMaxSpeech");
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const
{
    if (negativeThreshold) {
        return *negativeThreshold;
    }
    const float lowered = baseThreshold - negativeThresholdOffset;
    // With base 0.5 and offset 0.15 this is 0.35; base 0.1 gives -0.05, which is raised to 0.01.
    return lowered <= 0.01f ? 0.01f : lowered;
}

VadSegmentationConfig::Thresholds VadSegmentationConfig::thresholds(float defaultThreshold) const
{
    // A set negativeThreshold fixes both: 0.9 with offset 0.15 gives upper min(1.05, 1) = 1 and
    // lower 0.9, and defaultThreshold is ignored.
    const float upper
        = negativeThreshold ? std::min(*negativeThreshold + negativeThresholdOffset, 1.0f) : defaultThreshold;
    return Thresholds { upper, effectiveNegativeThreshold(upper) };
}

VadSegmentationConfig::SampleCounts VadSegmentationConfig::sampleCounts() const
{
    using namespace VadSampleArithmetic;
    SampleCounts counts;
    counts.minSpeech = samplesOf(minSpeechDuration);
    counts.minSilence = samplesOf(minSilenceDuration);
    counts.speechMargin = samplesOf(speechPadding);
    counts.minSplitSilence = samplesOf(minSilenceAtMaxSpeech);
    if (maxSpeechDuration == std::numeric_limits<double>::infinity()) {
        counts.maxSpeech = std::numeric_limits<std::int64_t>::max();
    } else {
        // One chunk plus a margin on each side is held back: the defaults give 224000 - (4096 +
        // 1600 + 1600) = 216704; shorter limits floor at 0.
        const std::int64_t reserved
            = saturatingAdd(kChunkSamples, saturatingAdd(counts.speechMargin, counts.speechMargin));
        counts.maxSpeech = std::max<std::int64_t>(0, saturatingSubtract(samplesOf(maxSpeechDuration), reserved));
    }
    return counts;
}

} // namespace Murmuro
