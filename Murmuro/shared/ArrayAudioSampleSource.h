/*
 * Declares a sample source that owns its samples as a vector, so sampleCount and copySamples work
 * directly from memory.
 */
#pragma once

#include "Murmuro/shared/StreamingAudioSampleSource.h"

#include <vector>

namespace Murmuro {

// A sample source over samples already in memory.
class ArrayAudioSampleSource : public StreamingAudioSampleSource {
public:
    // Takes ownership of the vector by move.
    explicit ArrayAudioSampleSource(std::vector<float> samples);

    const std::vector<float>& samples() const noexcept { return samples_; }

    std::int64_t sampleCount() const override;
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

private:
    // Fixed after construction; every count and copy reads it.
    std::vector<float> samples_;
};

} // namespace Murmuro
