/*
 * Presents a long recording of total samples by repeating one period of samples, so no buffer of
 * the full length exists. copySamples maps each position onto the period modulo its length and
 * copies in runs that stop at a period end or at the request's end; any copy of at least one
 * sample needs a non-empty period.
 */
#pragma once

#include "Murmuro/shared/StreamingAudioSampleSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// A long recording without holding it: one period of samples repeated.
class LoopedSampleSource : public Murmuro::StreamingAudioSampleSource {
public:
    LoopedSampleSource(std::vector<float> period, std::int64_t total)
        : period_(std::move(period))
        , total_(total)
    {
    }

    std::int64_t sampleCount() const override { return total_; }

    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        const auto periodLength = static_cast<std::int64_t>(period_.size());
        std::int64_t position = std::max<std::int64_t>(offset, 0);
        const std::int64_t end = std::min(total_, position + std::max<std::int64_t>(count, 0));
        while (position < end) {
            // Period 100, offset 250, count 120: the first run starts 50 in and copies 50 samples,
            // the second starts at 0 and copies 70.
            const std::int64_t within = position % periodLength;
            const std::int64_t n = std::min(end - position, periodLength - within);
            std::memcpy(destination, period_.data() + within, static_cast<std::size_t>(n) * sizeof(float));
            destination += n;
            position += n;
        }
    }

private:
    std::vector<float> period_;
    std::int64_t total_;
};

} // namespace bench
