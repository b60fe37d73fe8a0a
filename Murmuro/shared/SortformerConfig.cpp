/*
 * Builds and checks Sortformer configurations. The full constructor clamps three lengths, the
 * presets change four fields of the defaults, and the derived mel-frame counts and buffer sizes
 * feed checkSupported(). All length arithmetic goes through checkedSum and checkedProduct, so an
 * overflowing combination throws configurationError instead of wrapping. The constructor corrects
 * values but only validates the score threshold; fields edited later are caught only by
 * checkSupported().
 */
#include "Murmuro/shared/SortformerConfig.h"

#include "Murmuro/shared/SortformerError.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace Murmuro {

namespace {

// The most values of any buffer the diarizer sizes from a configuration
// (64 MB of floats): 40 times the largest preset's, and a size an
// allocation can be expected to meet.
constexpr std::int64_t kMostBufferValues = std::int64_t { 1 } << 24;

// Uses the compiler builtin, which reports overflow instead of producing a wrapped value, so the
// caller sees an exception rather than a bogus length.
std::int64_t checkedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        throw SortformerError::configurationError("frame counts overflow");
    }
    return sum;
}

// Same rule as checkedSum, for products such as frame counts times feature widths.
std::int64_t checkedProduct(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        throw SortformerError::configurationError("frame counts overflow");
    }
    return product;
}

// Also rejects NaN, with which the score clipping has no range at all.
void checkScoreThreshold(float predScoreThreshold)
{
    // Written as a negated <= because every comparison with NaN is false, so NaN lands in the
    // throw branch together with values above 1.
    if (!(predScoreThreshold <= 1.0f)) {
        throw SortformerError::configurationError("predScoreThreshold above 1");
    }
}

// Starts from the member defaults (chunkLeftContext 1, spkcacheLen 188 and so on) and overrides
// only the four given lengths; the constructor's corrections are not applied here.
SortformerConfig preset(
    std::int64_t chunkLen, std::int64_t chunkRightContext, std::int64_t fifoLen, std::int64_t spkcacheUpdatePeriod)
{
    SortformerConfig config;
    config.chunkLen = chunkLen;
    config.chunkRightContext = chunkRightContext;
    config.fifoLen = fifoLen;
    config.spkcacheUpdatePeriod = spkcacheUpdatePeriod;
    return config;
}

} // namespace

// Members initialize in declaration order, so this->chunkLen already holds the clamped value when
// spkcacheUpdatePeriod is computed, while the bare name still means the parameter. Example:
// chunkLen 0, fifoLen 40, period 500 and 3 silence frames give chunkLen 1, period max(min(500,
// 41), 1) = 41 and spkcacheLen at least (3 + 1) × 4 = 16. With a negative fifoLen the max is
// applied last, so the lower bound wins.
SortformerConfig::SortformerConfig(std::int64_t chunkLen, std::int64_t chunkLeftContext, std::int64_t chunkRightContext,
    std::int64_t fifoLen, std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
    std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold, float scoresBoostLatest, float strongBoostRate,
    float weakBoostRate, float minPosScoresRate, bool debugMode)
    : chunkLen(std::max<std::int64_t>(chunkLen, 1))
    , chunkLeftContext(chunkLeftContext)
    , chunkRightContext(chunkRightContext)
    , fifoLen(fifoLen)
    , spkcacheLen(std::max(spkcacheLen, checkedProduct(checkedSum(spkcacheSilFramesPerSpk, 1), numSpeakers)))
    , spkcacheUpdatePeriod(
          std::max(std::min(spkcacheUpdatePeriod, checkedSum(fifoLen, this->chunkLen)), this->chunkLen))
    , spkcacheSilFramesPerSpk(spkcacheSilFramesPerSpk)
    , debugMode(debugMode)
    , silenceThreshold(silenceThreshold)
    , predScoreThreshold(predScoreThreshold)
    , scoresBoostLatest(scoresBoostLatest)
    , strongBoostRate(strongBoostRate)
    , weakBoostRate(weakBoostRate)
    , minPosScoresRate(minPosScoresRate)
{
    // Only the threshold is checked here; negative lengths pass until checkSupported().
    checkScoreThreshold(predScoreThreshold);
}

const SortformerConfig& SortformerConfig::defaultConfig()
{
    // A function-local static, built once on first call even when several threads call at the same
    // time.
    static const SortformerConfig config;
    return config;
}

const SortformerConfig& SortformerConfig::nvidiaLowLatency()
{
    // Arguments are chunkLen, chunkRightContext, fifoLen and spkcacheUpdatePeriod, in that order.
    static const SortformerConfig config = preset(6, 7, 188, 144);
    return config;
}

const SortformerConfig& SortformerConfig::nvidiaHighLatency()
{
    static const SortformerConfig config = preset(340, 40, 40, 340);
    return config;
}

std::int64_t SortformerConfig::chunkMelFrames() const
{
    // Default preset: (6 + 1 + 7) × 8 = 112 mel frames.
    return checkedProduct(checkedSum(checkedSum(chunkLen, chunkLeftContext), chunkRightContext), subsamplingFactor);
}

std::int64_t SortformerConfig::coreFrames() const
{
    // Default preset: 6 × 8 = 48 mel frames.
    return checkedProduct(chunkLen, subsamplingFactor);
}

float SortformerConfig::frameDurationSeconds() const
{
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

bool SortformerConfig::isCompatible(const SortformerConfig& other) const
{
    // Compares the total chunk size, not its split, so chunkLen 6 with contexts 1 and 7 matches
    // chunkLen 7 with contexts 0 and 7: both give 112 mel frames.
    return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen && spkcacheLen == other.spkcacheLen;
}

void SortformerConfig::checkSupported() const
{
    // Negative lengths are rejected before the size check, so every product compared below is
    // non-negative; a negative product would slip under the limit.
    checkScoreThreshold(predScoreThreshold);
    if (chunkLen < 1) {
        throw SortformerError::configurationError("chunkLen below 1");
    }
    for (const std::int64_t length :
        { chunkLeftContext, chunkRightContext, fifoLen, spkcacheLen, spkcacheUpdatePeriod, spkcacheSilFramesPerSpk }) {
        if (length < 0) {
            throw SortformerError::configurationError("negative frame count");
        }
    }
    // Every buffer the diarizer sizes from these must be computable, and
    // small enough that allocating it does not fail instead.
    for (const std::int64_t values :
        { checkedProduct(chunkMelFrames(), melFeatures), checkedProduct(checkedSum(fifoLen, chunkLen), preEncoderDims),
            checkedProduct(checkedSum(spkcacheLen, spkcacheUpdatePeriod), preEncoderDims),
            checkedProduct(checkedSum(spkcacheLen, spkcacheSilFramesPerSpk), numSpeakers) }) {
        // Any term that overflowed already threw while the list was built. The default preset's
        // largest buffer is (188 + 31) × 512 = 112128 values.
        if (values > kMostBufferValues) {
            throw SortformerError::configurationError(
                "a buffer of " + std::to_string(values) + " values, more than " + std::to_string(kMostBufferValues));
        }
    }
}

} // namespace Murmuro
