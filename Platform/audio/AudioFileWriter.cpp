/*
 * Creates a WAV file through libsndfile, choosing its sample subtype from the format's common
 * format, and appends float buffers to it. Non-interleaved multichannel buffers are first
 * interleaved into a reused scratch vector, since libsndfile writes interleaved frames. The handle
 * lives in Impl, whose destructor closes it if close() has not; close() sets the handle to null,
 * so the destructor doesn't close it a second time and later writes are refused.
 */
#include "Platform/audio/AudioFileWriter.h"

#include "Platform/PlatformError.h"

#include <sndfile.h>

#include <vector>

namespace Platform::audio {

namespace {

constexpr const char* writerErrorDomain = "AudioFile";

// Maps each common format to a WAV subtype; libsndfile converts the floats given to
// sf_writef_float into that encoding. A value outside the enum falls back to float.
int wavSubtype(CommonFormat format)
{
    switch (format) {
    case CommonFormat::pcmFormatFloat32:
        return SF_FORMAT_FLOAT;
    case CommonFormat::pcmFormatFloat64:
        return SF_FORMAT_DOUBLE;
    case CommonFormat::pcmFormatInt16:
        return SF_FORMAT_PCM_16;
    case CommonFormat::pcmFormatInt32:
        return SF_FORMAT_PCM_32;
    }
    return SF_FORMAT_FLOAT;
}

} // namespace

struct AudioFileWriter::Impl {
    Impl(std::filesystem::path filePath, const AudioFormat& fileFormat)
        : path(std::move(filePath))
        , format(fileFormat)
    {
    }
    // Copying is deleted because two copies would both close the same handle.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::filesystem::path path;
    AudioFormat format;
    SNDFILE* file = nullptr;
    std::vector<float> interleaved;

    ~Impl()
    {
        if (file != nullptr) {
            sf_close(file);
        }
    }

    PlatformError error(const std::string& what) const
    {
        return PlatformError(writerErrorDomain, sf_error(file), what + " " + path.string() + ": " + sf_strerror(file));
    }
};

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const AudioFormat& fileFormat)
    : impl_(std::make_unique<Impl>(path, fileFormat))
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(fileFormat.sampleRate());
    info.channels = static_cast<int>(fileFormat.channelCount());
    info.format = SF_FORMAT_WAV | wavSubtype(fileFormat.commonFormat());
    impl_->file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (impl_->file == nullptr) {
        throw PlatformError(writerErrorDomain, sf_error(nullptr),
            "The audio file " + path.string() + " couldn't be created: " + sf_strerror(nullptr));
    }
}

AudioFileWriter::AudioFileWriter(AudioFileWriter&&) noexcept = default;
AudioFileWriter& AudioFileWriter::operator=(AudioFileWriter&&) noexcept = default;
AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::write(const PCMBuffer& buffer)
{
    const std::uint32_t channels = impl_->format.channelCount();
    // A null handle means close() has already run, since the constructor throws when the file
    // can't be opened.
    if (impl_->file == nullptr || buffer.floatChannelData() == nullptr || buffer.format().channelCount() != channels) {
        throw PlatformError(writerErrorDomain, SF_ERR_UNSUPPORTED_ENCODING,
            "Can't write a " + buffer.format().description() + " buffer to " + impl_->path.string());
    }
    const std::uint32_t frames = buffer.frameLength();
    // An interleaved buffer, or a mono one, already has libsndfile's layout, so channel 0's data
    // is written as it is.
    const float* source = buffer.floatChannelData()[0];
    if (!buffer.format().isInterleaved() && channels > 1) {
        impl_->interleaved.resize(static_cast<std::size_t>(frames) * channels);
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                impl_->interleaved[static_cast<std::size_t>(frame) * channels + channel]
                    = buffer.floatChannelData()[channel][frame];
            }
        }
        source = impl_->interleaved.data();
    }
    // Any count short of the buffer's frame length is treated as a write failure.
    if (sf_writef_float(impl_->file, source, frames) != frames) {
        throw impl_->error("Failed writing audio to");
    }
}

void AudioFileWriter::close()
{
    if (impl_->file != nullptr) {
        // sf_close returns libsndfile's error code; a nonzero one is reported with that code after
        // the handle has been cleared.
        const int status = sf_close(impl_->file);
        impl_->file = nullptr;
        if (status != 0) {
            throw PlatformError(writerErrorDomain, status, "Failed closing " + impl_->path.string());
        }
    }
}

} // namespace Platform::audio
