/*
 * Converts a segment's seconds to sample positions at a given rate, truncating and saturating each
 * edge separately.
 */
#include "Murmuro/streaming/VadSegment.h"

#include "Murmuro/streaming/VadSampleArithmetic.h"

namespace Murmuro {

std::int64_t VadSegment::startSample(int sampleRate) const noexcept
{
    return VadSampleArithmetic::truncatedSamples(startTime * sampleRate);
}

std::int64_t VadSegment::endSample(int sampleRate) const noexcept
{
    return VadSampleArithmetic::truncatedSamples(endTime * sampleRate);
}

std::int64_t VadSegment::sampleCount(int sampleRate) const noexcept
{
    // At 16000 Hz, 0.00005 to 0.0001 s gives edges 0 and 1, so the count is 1.
    return VadSampleArithmetic::saturatingSubtract(endSample(sampleRate), startSample(sampleRate));
}

} // namespace Murmuro
