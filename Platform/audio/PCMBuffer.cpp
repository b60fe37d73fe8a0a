/*
 * Allocates one zeroed block per buffer and splits it into bufferCount() equal regions. It also
 * keeps a pointer table typed for the format's sample type, so the accessors hand out pointer
 * arrays without casting. Everything sits in a heap-held Storage, so a move transfers only the
 * owning pointer.
 */
#include "Platform/audio/PCMBuffer.h"

#include "Platform/PlatformError.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Platform::audio {

// Owns the single allocation; buffers holds each region's start, and at most one typed vector is
// filled, matching the format's sample type.
struct PCMBuffer::Storage {
    struct Free {
        void operator()(void* pointer) const noexcept { std::free(pointer); }
    };

    std::unique_ptr<void, Free> block;
    std::vector<void*> buffers;
    std::vector<float*> floatPointers;
    std::vector<std::int16_t*> int16Pointers;
    std::vector<std::int32_t*> int32Pointers;
};

namespace {

// Keeps the order of buffers, so typed index i names the same region as data(i).
template <typename T> std::vector<T*> typedPointers(const std::vector<void*>& buffers)
{
    std::vector<T*> pointers;
    pointers.reserve(buffers.size());
    for (void* buffer : buffers) {
        pointers.push_back(static_cast<T*>(buffer));
    }
    return pointers;
}

} // namespace

PCMBuffer::PCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format)
    , frameCapacity_(frameCapacity)
    , storage_(std::make_unique<Storage>())
{
    // Example: stereo Int16, non-interleaved, capacity 100 gives bytesPerFrame 2, bufferBytes 200
    // and count 2, so a 400-byte block with regions at offsets 0 and 200; interleaved it is one
    // 400-byte region.
    const std::size_t bufferBytes = static_cast<std::size_t>(frameCapacity) * bytesPerFrame();
    const std::uint32_t count = bufferCount();
    // Dividing back detects a wrapped multiplication; the next check does the same for the total
    // over all buffers.
    if (bytesPerFrame() != 0 && bufferBytes / bytesPerFrame() != frameCapacity) {
        throw PlatformError("PCMBuffer", 1, "PCM buffer too large");
    }
    if (count != 0 && bufferBytes > std::numeric_limits<std::size_t>::max() / count) {
        throw PlatformError("PCMBuffer", 1, "PCM buffer too large");
    }
    // calloc: large blocks come straight from the kernel already zeroed.
    storage_->block.reset(std::calloc(std::max<std::size_t>(bufferBytes * count, 1), 1));
    // At least one byte is requested even for zero frames or channels, so a null block means the
    // allocation failed.
    if (!storage_->block) {
        throw PlatformError(
            "PCMBuffer", 2, "Can't allocate a PCM buffer of " + std::to_string(frameCapacity) + " frames");
    }
    auto* base = static_cast<std::byte*>(storage_->block.get());
    for (std::uint32_t index = 0; index < count; ++index) {
        storage_->buffers.push_back(base + index * bufferBytes);
    }
    // Float64 gets no typed table, so for it every typed accessor returns null and callers must
    // use data().
    switch (format_.commonFormat()) {
    case CommonFormat::pcmFormatFloat32:
        storage_->floatPointers = typedPointers<float>(storage_->buffers);
        break;
    case CommonFormat::pcmFormatInt16:
        storage_->int16Pointers = typedPointers<std::int16_t>(storage_->buffers);
        break;
    case CommonFormat::pcmFormatInt32:
        storage_->int32Pointers = typedPointers<std::int32_t>(storage_->buffers);
        break;
    case CommonFormat::pcmFormatFloat64:
        break;
    }
}

// Catches everything, so the size and allocation errors above and any failure while filling the
// pointer vectors all become an empty result.
std::optional<PCMBuffer> PCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) noexcept
{
    try {
        return PCMBuffer(format, frameCapacity);
    } catch (...) {
        return std::nullopt;
    }
}

PCMBuffer::PCMBuffer(PCMBuffer&&) noexcept = default;
PCMBuffer& PCMBuffer::operator=(PCMBuffer&&) noexcept = default;
PCMBuffer::~PCMBuffer() = default;

void PCMBuffer::setFrameLength(std::uint32_t frameLength)
{
    if (frameLength > frameCapacity_) {
        throw PlatformError("PCMBuffer", 3,
            "Frame length " + std::to_string(frameLength) + " exceeds capacity " + std::to_string(frameCapacity_));
    }
    frameLength_ = frameLength;
}

float* const* PCMBuffer::floatChannelData() const noexcept
{
    return storage_->floatPointers.empty() ? nullptr : storage_->floatPointers.data();
}

std::int16_t* const* PCMBuffer::int16ChannelData() const noexcept
{
    return storage_->int16Pointers.empty() ? nullptr : storage_->int16Pointers.data();
}

std::int32_t* const* PCMBuffer::int32ChannelData() const noexcept
{
    return storage_->int32Pointers.empty() ? nullptr : storage_->int32Pointers.data();
}

std::uint32_t PCMBuffer::bufferCount() const noexcept
{
    return format_.isInterleaved() ? 1 : format_.channelCount();
}

std::size_t PCMBuffer::bytesPerFrame() const noexcept
{
    return format_.bytesPerSample() * stride();
}

// An index past the last region gives null.
void* PCMBuffer::data(std::uint32_t bufferIndex) const noexcept
{
    return bufferIndex < storage_->buffers.size() ? storage_->buffers[bufferIndex] : nullptr;
}

} // namespace Platform::audio
