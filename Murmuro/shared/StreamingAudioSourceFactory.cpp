/*
 * Converts an audio file to one-channel float32 at a target rate and writes it into a new
 * temporary file, then maps that file as a DiskBackedAudioSampleSource. makeDiskBackedSource wraps
 * createSource, which opens the input and builds the output format, the temporary file and the
 * converter, in that order. streamConvert then reads up to 16384 frames at a time, converts each
 * piece and appends every output block through TemporaryFile::write. The TemporaryFile guard
 * deletes the file on any throw until keep() runs after the source is built.
 */
#include "Murmuro/shared/StreamingAudioSourceFactory.h"

#include "Murmuro/shared/StreamingAudioError.h"
#include "Platform/Paths.h"
#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/audio/FormatConverter.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Murmuro {

using Platform::audio::AudioFile;
using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::FormatConverter;
using Platform::audio::PCMBuffer;
using Platform::text::describe;

namespace {

// Frames read from the input per pass; the output buffer is sized from this.
constexpr std::uint32_t inputFrames = 16384;
// Floor of the output buffer's capacity when a large rate drop would make it smaller.
constexpr std::uint32_t minimumOutputFrames = 1024;

Platform::PlatformError posixError(const std::string& what, const std::filesystem::path& path, int code)
{
    // Builds a message of the form "<what> <path>: <strerror text>", keeping the errno value as
    // the code.
    return Platform::PlatformError("POSIX", code, what + " " + path.string() + ": " + std::strerror(code));
}

} // namespace

// The temporary file being written. Until keep() is called, leaving scope
// closes the descriptor and deletes the file, so no failure leaves a partial
// file behind.
class StreamingAudioSourceFactory::TemporaryFile {
public:
    // No value when the file can't be created.
    static std::optional<int> create(const std::filesystem::path& path)
    {
        // O_EXCL makes the open fail if the path already exists, so an existing file is never
        // reused or truncated; mode 0600 gives access to the owner only.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return descriptor < 0 ? std::nullopt : std::optional<int>(descriptor);
    }

    TemporaryFile(std::filesystem::path path, int descriptor)
        : path_(std::move(path))
        , descriptor_(descriptor)
    {
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Closes before unlinking; a kept file is only closed, and its path is left for the source to
    // use.
    ~TemporaryFile()
    {
        closeQuietly();
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }

    const std::filesystem::path& path() const noexcept { return path_; }

    void write(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::byte*>(data);
        while (size > 0) {
            const ssize_t written = ::write(descriptor_, bytes, size);
            // A write interrupted by a signal is retried.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // A write that returns 0 sets no errno, so it is reported as ENOSPC.
            if (written <= 0) {
                throw posixError("Can't write to", path_, written < 0 ? errno : ENOSPC);
            }
            // Short writes are allowed; the loop resumes at the first byte not yet written.
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    // Flushes to disk, then closes; either failure throws.
    void synchronizeAndClose()
    {
        if (::fsync(descriptor_) != 0) {
            throw posixError("Can't flush", path_, errno);
        }
        // The descriptor is cleared before close, so the destructor never closes it a second time,
        // whether or not close succeeds.
        const int descriptor = std::exchange(descriptor_, -1);
        if (::close(descriptor) != 0) {
            throw posixError("Can't close", path_, errno);
        }
    }

    void keep() noexcept { kept_ = true; }

private:
    void closeQuietly() noexcept
    {
        if (descriptor_ >= 0) {
            ::close(std::exchange(descriptor_, -1));
        }
    }

    std::filesystem::path path_;
    int descriptor_;
    bool kept_ = false;
};

StreamingAudioSourceFactory::StreamingAudioSourceFactory()
    : logger("StreamingAudioSourceFactory")
{
}

// Uses a new random UUID on every call; together with O_EXCL, a name collision fails creation
// instead of sharing a file.
std::filesystem::path StreamingAudioSourceFactory::makeTemporaryURL()
{
    const std::filesystem::path directory = Platform::Paths::temporaryDirectory();
    return directory / ("murmuro-streaming-" + Platform::Uuid::random().uuidString() + ".raw");
}

StreamingAudioSourceFactory::DiskBackedSource StreamingAudioSourceFactory::makeDiskBackedSource(
    const std::filesystem::path& url, int targetSampleRate) const
{
    // StreamingAudioError passes through unchanged; other std::exception types are logged and
    // rewrapped as processingFailed. Anything not derived from std::exception is not caught here.
    try {
        return createSource(url, targetSampleRate);
    } catch (const StreamingAudioError&) {
        throw;
    } catch (const std::exception& error) {
        const std::string message = "Streaming audio source creation failed: " + std::string(error.what());
        logger.error(message);
        throw StreamingAudioError::processingFailed(message);
    }
}

StreamingAudioSourceFactory::DiskBackedSource StreamingAudioSourceFactory::createSource(
    const std::filesystem::path& url, int targetSampleRate) const
{
    const auto start = std::chrono::steady_clock::now();
    AudioFile audioFile(url);
    const AudioFormat& inputFormat = audioFile.processingFormat();
    const std::string unsupported
        = "Unsupported audio format " + inputFormat.description() + "; failed to create converter";
    // A rate that isn't positive gives no output format and so no converter.
    const auto outputFormat = AudioFormat::make(CommonFormat::pcmFormatFloat32, targetSampleRate, 1, false);
    if (!outputFormat) {
        throw StreamingAudioError::processingFailed(unsupported);
    }

    // The file is created before the converter, so a converter failure at the check below destroys
    // the guard and deletes the empty file.
    const std::filesystem::path fileURL = makeTemporaryURL();
    const auto descriptor = TemporaryFile::create(fileURL);
    if (!descriptor) {
        throw StreamingAudioError::processingFailed("Failed to create temporary audio buffer at " + fileURL.string());
    }
    TemporaryFile file(fileURL, *descriptor);

    const auto converter = FormatConverter::make(inputFormat, *outputFormat);
    if (!converter) {
        throw StreamingAudioError::processingFailed(unsupported);
    }
    logger.debug("Streaming conversion " + describe(inputFormat.sampleRate()) + "Hz×"
        + std::to_string(inputFormat.channelCount()) + "ch → " + describe(outputFormat->sampleRate()) + "Hz×"
        + std::to_string(outputFormat->channelCount()) + "ch");

    std::int64_t total = 0;
    try {
        // Rethrown after logging; the guard then deletes the partial file.
        total = streamConvert(audioFile, *converter, file);
    } catch (const std::exception& error) {
        logger.error("Streaming conversion failed before file mapping: " + std::string(error.what()));
        throw;
    }
    // Flushed and closed before stat and mapping, so the size seen there includes every byte
    // written.
    file.synchronizeAndClose();

    struct stat status { };
    if (::stat(fileURL.c_str(), &status) != 0) {
        throw posixError("Can't read the attributes of", fileURL, errno);
    }
    logger.debug("Streaming audio temp file size=" + std::to_string(status.st_size) + " bytes");
    logger.debug("Streaming audio total samples=" + std::to_string(total));

    DiskBackedAudioSampleSource source(fileURL);
    // A mismatch is only logged; the mapped count is what the source reports from now on.
    if (source.sampleCount() != total) {
        logger.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount())
            + ", tracked=" + std::to_string(total) + "); continuing");
    }
    // Called only once the source is built; a throw anywhere earlier, including from the source
    // constructor, leaves the file deleted.
    file.keep();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return { source, elapsed.count() };
}

std::int64_t StreamingAudioSourceFactory::streamConvert(
    AudioFile& audioFile, FormatConverter& converter, TemporaryFile& handle) const
{
    auto inputBuffer = PCMBuffer::make(audioFile.processingFormat(), inputFrames);
    if (!inputBuffer) {
        throw StreamingAudioError::failedToAllocateBuffer("Input", inputFrames);
    }
    const AudioFormat& outputFormat = converter.outputFormat();
    // Output frames one input piece can give. Example: 48 kHz to 16 kHz gives ceil(16000 × 16384 /
    // 48000) = 5462, and 8 kHz to 16 kHz gives 32768.
    const double computed
        = std::ceil(outputFormat.sampleRate() * inputFrames / audioFile.processingFormat().sampleRate());
    const auto capacity = std::max(computed, static_cast<double>(minimumOutputFrames));
    auto outputBuffer
        = capacity <= 4294967295.0 ? PCMBuffer::make(outputFormat, static_cast<std::uint32_t>(capacity)) : std::nullopt;
    if (!outputBuffer) {
        throw StreamingAudioError::failedToAllocateBuffer("Output", static_cast<std::uint64_t>(computed));
    }

    std::int64_t total = 0;
    // Only channel 0 is written because the output format has one channel; total counts frames,
    // which are also samples here.
    const FormatConverter::OutputBlock write = [&](const PCMBuffer& output) {
        if (output.floatChannelData() == nullptr) {
            throw StreamingAudioError::processingFailed("Missing channel data during conversion");
        }
        handle.write(output.floatChannelData()[0], static_cast<std::size_t>(output.frameLength()) * sizeof(float));
        total += output.frameLength();
    };
    // Each piece read is converted whole; the empty read at the end of the
    // file ends the stream and flushes the resampler's tail.
    while (true) {
        const std::int64_t remaining = audioFile.length() - audioFile.framePosition();
        // Clamped to [0, 16384], so a position past the reported length reads nothing.
        const auto toRead = static_cast<std::uint32_t>(std::clamp<std::int64_t>(remaining, 0, inputFrames));
        // Reset first, so a pass that skips the read leaves an empty buffer, and that empty buffer
        // signals the end.
        inputBuffer->setFrameLength(0);
        if (toRead > 0) {
            try {
                audioFile.read(*inputBuffer, toRead);
            } catch (const std::exception& error) {
                throw StreamingAudioError::processingFailed("Failed while reading audio: " + std::string(error.what()));
            }
        }
        // An empty read, whether at the end of the file or from a read that returned no frames, is
        // passed with endOfStream so the converter flushes its remaining output before the loop
        // returns.
        const bool ended = inputBuffer->frameLength() == 0;
        const auto error = converter.convertWhole(*inputBuffer,
            ended ? FormatConverter::AfterInput::endOfStream : FormatConverter::AfterInput::noDataNow, *outputBuffer,
            write);
        if (error) {
            throw StreamingAudioError::processingFailed("Audio conversion failed: " + error->localizedDescription());
        }
        if (ended) {
            return total;
        }
    }
}

} // namespace Murmuro
