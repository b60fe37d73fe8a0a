/*
 * Serves samples from a vector held in memory, answering count and copy requests against it.
 */
#include "Murmuro/shared/ArrayAudioSampleSource.h"

namespace Murmuro {

ArrayAudioSampleSource::ArrayAudioSampleSource(std::vector<float> samples)
    : samples_(std::move(samples))
{
}

std::int64_t ArrayAudioSampleSource::sampleCount() const
{
    return static_cast<std::int64_t>(samples_.size());
}

void ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const
{
    // Passes the vector's data and length to the base's copyClamped, which handles the offset and
    // count.
    copyClamped(samples_.data(), sampleCount(), destination, offset, count);
}

} // namespace Murmuro
