#pragma once

#include "Platform/audio/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::audio {

// A block of PCM audio in one format: room for frameCapacity frames, of which
// the first frameLength are valid. Storage is zeroed when the buffer is made.
//
// Non-interleaved formats keep one buffer per channel; interleaved formats keep
// one buffer whose frames hold every channel in turn. The typed accessors
// return one pointer per buffer (so a single pointer for interleaved formats)
// and are null unless the format has that sample type; stride() gives the step
// from one sample of a channel to its next, in samples.
//
// Move-only; pointers into the storage stay valid across moves.
class PCMBuffer {
public:
    // Throws PlatformError (domain "PCMBuffer") when the storage can't be allocated.
    PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

    // The same without throwing: no value when the storage can't be allocated.
    static std::optional<PCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity) noexcept;

    PCMBuffer(PCMBuffer&&) noexcept;
    PCMBuffer& operator=(PCMBuffer&&) noexcept;
    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;
    ~PCMBuffer();

    const AudioFormat& format() const noexcept { return format_; }
    std::uint32_t frameCapacity() const noexcept { return frameCapacity_; }
    std::uint32_t frameLength() const noexcept { return frameLength_; }

    // Throws PlatformError (domain "PCMBuffer") when the length exceeds the capacity.
    void setFrameLength(std::uint32_t frameLength);

    float* const* floatChannelData() const noexcept;
    std::int16_t* const* int16ChannelData() const noexcept;
    std::int32_t* const* int32ChannelData() const noexcept;

    // Untyped access for any format: bufferCount() buffers of
    // frameCapacity() × bytesPerFrame() bytes each.
    std::uint32_t bufferCount() const noexcept;
    std::size_t bytesPerFrame() const noexcept;
    void* data(std::uint32_t bufferIndex) const noexcept;

    std::size_t stride() const noexcept { return format_.isInterleaved() ? format_.channelCount() : 1; }

private:
    struct Storage;

    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::unique_ptr<Storage> storage_;
};

} // namespace Platform::audio
