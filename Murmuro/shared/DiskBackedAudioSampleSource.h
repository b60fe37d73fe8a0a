#pragma once

#include "Murmuro/shared/StreamingAudioSampleSource.h"

#include <filesystem>
#include <memory>

namespace Murmuro {

// A sample source over a file of raw 32-bit floats (native byte order, one
// channel, no header), memory-mapped read-only so windows come out of the
// page cache on demand. Copies share the mapping, which is released with the
// last of them; cleanup() removes the file but leaves the mapping readable.
class DiskBackedAudioSampleSource : public StreamingAudioSampleSource {
public:
    static constexpr std::int64_t floatStride = 4;

    // Maps the whole file; sampleCount is its size ÷ 4, any remainder
    // dropped. Throws PlatformError (domain "POSIX") when the file can't be
    // opened, measured or mapped.
    explicit DiskBackedAudioSampleSource(std::filesystem::path fileURL);

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }

    std::int64_t sampleCount() const override;
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

    // Removes the file, ignoring any error (such as its being gone already).
    void cleanup() const;

private:
    class MappedData;

    std::shared_ptr<const MappedData> mappedData_;
    std::filesystem::path fileURL_;
    std::int64_t sampleCount_;
};

} // namespace Murmuro
