/*
 * Wraps a libsndfile read handle behind a pimpl that keeps the path, the float processing format,
 * the length in frames and a running frame position. read() checks the caller's buffer against the
 * processing format and its capacity, then decodes straight into the single channel of a mono
 * buffer, or through a 4096-frame interleaved scratch block that is scattered into the per-channel
 * arrays. A successful read advances the position by the frames actually returned; a decoder error
 * leaves the position unchanged and empties the buffer.
 */
#include "Platform/audio/AudioFile.h"

#include "Platform/PlatformError.h"

#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Platform::audio {

namespace {

constexpr const char* errorDomain = "AudioFile";
// Frames decoded per pass when deinterleaving; the scratch block holds this many frames for every
// channel.
constexpr sf_count_t deinterleaveChunkFrames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

} // namespace

struct AudioFile::Impl {
    Impl(std::filesystem::path filePath, SNDFILE* handle, const SF_INFO& info)
        : path(std::move(filePath))
        , file(handle)
        , format(CommonFormat::pcmFormatFloat32, info.samplerate, static_cast<std::uint32_t>(info.channels), false)
        , length(info.frames)
    {
    }

    sf_count_t readInterleaved(float* const* channels, sf_count_t frames);
    PlatformError decoderError(const std::string& what) const;

    std::filesystem::path path;
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    AudioFormat format;
    // length is the frame count libsndfile reported at open; position adds up the frames returned
    // by read() since then.
    std::int64_t length;
    std::int64_t position = 0;
    // Scratch reused across reads, resized to 4096 frames times the channel count.
    std::vector<float> interleaved;
};

PlatformError AudioFile::Impl::decoderError(const std::string& what) const
{
    // The error code and text are taken from the open handle, so the message carries the decoder's
    // own reason for this file.
    return PlatformError(
        errorDomain, sf_error(file.get()), what + " " + path.string() + ": " + sf_strerror(file.get()));
}

// Reads whole frames through a small interleaved scratch block and scatters
// them into the per-channel buffers.
sf_count_t AudioFile::Impl::readInterleaved(float* const* channels, sf_count_t frames)
{
    const std::uint32_t channelCount = format.channelCount();
    interleaved.resize(static_cast<std::size_t>(deinterleaveChunkFrames) * channelCount);
    sf_count_t done = 0;
    while (done < frames) {
        // For example 10000 frames give passes of 4096, 4096 and 1808 frames.
        const sf_count_t wanted = std::min(deinterleaveChunkFrames, frames - done);
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), wanted);
        for (sf_count_t frame = 0; frame < got; ++frame) {
            for (std::uint32_t channel = 0; channel < channelCount; ++channel) {
                // Frame f of channel c sits at f * channelCount + c in the scratch block and lands
                // at done + f in that channel's array.
                channels[channel][done + frame] = interleaved[frame * channelCount + channel];
            }
        }
        done += got;
        // A short pass means the file has ended, so further passes would return nothing.
        if (got < wanted) {
            break;
        }
    }
    return done;
}

AudioFile::AudioFile(const std::filesystem::path& path)
{
    SF_INFO info {};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (handle == nullptr) {
        throw PlatformError(errorDomain, sf_error(nullptr),
            "The audio file " + path.string() + " couldn't be opened: " + sf_strerror(nullptr));
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        // Closed by hand here because no Impl owns the handle yet.
        sf_close(handle);
        throw PlatformError(errorDomain, SF_ERR_UNRECOGNISED_FORMAT,
            "The audio file " + path.string() + " couldn't be opened: it has no usable audio format");
    }
    impl_ = std::make_unique<Impl>(path, handle, info);
}

AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

const std::filesystem::path& AudioFile::path() const noexcept
{
    return impl_->path;
}

const AudioFormat& AudioFile::processingFormat() const noexcept
{
    return impl_->format;
}

std::int64_t AudioFile::length() const noexcept
{
    return impl_->length;
}

std::int64_t AudioFile::framePosition() const noexcept
{
    return impl_->position;
}

void AudioFile::read(PCMBuffer& buffer, std::uint32_t frames)
{
    if (!(buffer.format() == impl_->format)) {
        throw PlatformError(errorDomain, SF_ERR_UNSUPPORTED_ENCODING,
            "Buffer format " + buffer.format().description() + " doesn't match the processing format "
                + impl_->format.description() + " of " + impl_->path.string());
    }
    if (frames > buffer.frameCapacity()) {
        throw PlatformError(errorDomain, SF_ERR_UNSUPPORTED_ENCODING,
            "Can't read " + std::to_string(frames) + " frames into a buffer of "
                + std::to_string(buffer.frameCapacity()) + " frames");
    }
    float* const* channels = buffer.floatChannelData();
    // A mono buffer has the same layout as libsndfile's interleaved output, so it is read directly
    // with no scratch copy.
    const sf_count_t got = impl_->format.channelCount() == 1 ? sf_readf_float(impl_->file.get(), channels[0], frames)
                                                             : impl_->readInterleaved(channels, frames);
    if (sf_error(impl_->file.get()) != SF_ERR_NO_ERROR) {
        buffer.setFrameLength(0);
        throw impl_->decoderError("Failed reading audio from");
    }
    impl_->position += got;
    buffer.setFrameLength(static_cast<std::uint32_t>(got));
}

void AudioFile::read(PCMBuffer& buffer)
{
    read(buffer, buffer.frameCapacity());
}

} // namespace Platform::audio
