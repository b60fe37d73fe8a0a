#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Murmuro {

// Random access to one recording's samples (32-bit float, one channel),
// whether they sit in memory or on disk. Implementations are immutable:
// any number of threads may copy from one source at once.
class StreamingAudioSampleSource {
public:
    virtual ~StreamingAudioSampleSource() = default;

    virtual std::int64_t sampleCount() const = 0;

    // Copies up to `count` samples starting at sample `offset` (a negative
    // offset counts as 0) to destination[0 ..< n], n = min(count,
    // sampleCount() − offset). Places past n are left untouched: callers that
    // need silence beyond the end zero-fill themselves. Nothing is copied for
    // count < 1 or an offset at or past the end. May throw.
    virtual void copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;

protected:
    // The copy rule shared by every implementation, over `total` samples at `samples`.
    static void copyClamped(
        const float* samples, std::int64_t total, float* destination, std::int64_t offset, std::int64_t count)
    {
        if (count < 1 || total <= 0) {
            return;
        }
        const std::int64_t start = std::max<std::int64_t>(offset, 0);
        if (start >= total) {
            return;
        }
        const std::int64_t n = std::min(count, total - start);
        std::memcpy(destination, samples + start, static_cast<std::size_t>(n) * sizeof(float));
    }
};

} // namespace Murmuro
