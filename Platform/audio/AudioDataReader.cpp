/*
 * Decodes an audio file held in memory by giving libsndfile virtual I/O callbacks over a cursor
 * into the caller's bytes, then reads every frame in one call as interleaved floats and spreads
 * them into a non-interleaved float buffer. The callbacks share the MemoryCursor, which must
 * outlive the SNDFILE handle; in read() the handle is declared after the cursor, so it is closed
 * first. Failures of any step become PlatformError in the "AudioFile" domain with libsndfile's
 * code.
 */
#include "Platform/audio/AudioDataReader.h"

#include "Platform/PlatformError.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Platform::audio {

namespace {

constexpr const char* dataReaderErrorDomain = "AudioFile";

// The read position of libsndfile's virtual file over the caller's bytes.
struct MemoryCursor {
    std::span<const std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user)
{
    return static_cast<sf_count_t>(static_cast<MemoryCursor*>(user)->bytes.size());
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* cursor = static_cast<MemoryCursor*>(user);
    const auto length = static_cast<sf_count_t>(cursor->bytes.size());
    // SEEK_CUR counts from the current position, SEEK_END from the length, anything else from the
    // start; for example length 100 with SEEK_END and offset -10 lands at 90. A target outside
    // 0..length fails with -1 and leaves the position unchanged.
    const sf_count_t base = whence == SEEK_CUR ? cursor->position : whence == SEEK_END ? length : 0;
    const sf_count_t target = base + offset;
    if (target < 0 || target > length) {
        return -1;
    }
    cursor->position = target;
    return cursor->position;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user)
{
    auto* cursor = static_cast<MemoryCursor*>(user);
    const sf_count_t available = static_cast<sf_count_t>(cursor->bytes.size()) - cursor->position;
    // Copies at most what remains after the position; at the end available is 0, so the read
    // returns 0 and libsndfile sees end of file, and a negative count copies nothing.
    const sf_count_t copied = std::clamp<sf_count_t>(count, 0, available);
    if (copied > 0) {
        std::memcpy(destination, cursor->bytes.data() + cursor->position, static_cast<std::size_t>(copied));
    }
    cursor->position += copied;
    return copied;
}

// Reports that nothing was written; the handle is only ever opened with SFM_READ.
sf_count_t memoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memoryTell(void* user)
{
    return static_cast<MemoryCursor*>(user)->position;
}

struct MemorySndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

[[noreturn]] void failToRead(int code, const std::string& reason)
{
    throw PlatformError(dataReaderErrorDomain, code, "The audio data couldn't be read: " + reason);
}

void readAllFrames(SNDFILE* file, const SF_INFO& info, PCMBuffer& buffer)
{
    const auto channelCount = static_cast<std::size_t>(info.channels);
    // One interleaved block holds the whole file; 2 channels and 1000 frames need 2000 floats.
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channelCount);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        failToRead(sf_error(file), sf_strerror(file));
    }
    float* const* channels = buffer.floatChannelData();
    for (sf_count_t frame = 0; frame < got; ++frame) {
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            channels[channel][frame] = interleaved[static_cast<std::size_t>(frame) * channelCount + channel];
        }
    }
    // The frame length is the count sf_readf_float actually returned, which can be below
    // info.frames.
    buffer.setFrameLength(static_cast<std::uint32_t>(got));
}

} // namespace

PCMBuffer AudioDataReader::read(std::span<const std::uint8_t> bytes)
{
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    MemoryCursor cursor { bytes };
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, MemorySndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &cursor));
    if (!file) {
        failToRead(sf_error(nullptr), sf_strerror(nullptr));
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        failToRead(SF_ERR_UNRECOGNISED_FORMAT, "it has no usable audio format");
    }
    // The frame count has to fit the buffer's 32-bit frame capacity.
    if (info.frames < 0 || info.frames > std::numeric_limits<std::uint32_t>::max()) {
        failToRead(SF_ERR_UNSUPPORTED_ENCODING, "it has too many frames");
    }
    PCMBuffer buffer(
        AudioFormat(CommonFormat::pcmFormatFloat32, info.samplerate, static_cast<std::uint32_t>(info.channels), false),
        static_cast<std::uint32_t>(std::max<sf_count_t>(info.frames, 1)));
    readAllFrames(file.get(), info, buffer);
    return buffer;
}

} // namespace Platform::audio
