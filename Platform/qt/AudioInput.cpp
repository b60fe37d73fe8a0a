/*
 * Captures audio from a source (the system's default input unless one is given) and cuts the bytes
 * its opened stream announces into fixed-size PCM buffers for the single tap. start() takes the
 * source's preferred format, overrides it with the tap's rate, channels and sample format, and
 * connects readyRead to readAvailable(). readAvailable() puts the leftover bytes of an unfinished
 * frame in front of each read and hands the rest to fillTap(). The source's device notices refresh
 * the mutex-guarded copy of the default device, re-check the capture device and then run the
 * observers. stop() clears the tap's fill state, so the next start counts time from 0.
 */
#include "Platform/qt/AudioInput.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/CommonFormatOf.h"
#include "Platform/qt/AudioInputSystemSource.h"

#include <QAudioFormat>
#include <QIODevice>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Platform::qt {

Q_LOGGING_CATEGORY(audioInputLog, "corvale.platform.audioinput")

namespace {

// Float64 falls through to Unknown, which installTap() rejects, so start() never asks Qt for a
// format it cannot set.
QAudioFormat::SampleFormat qtSampleFormat(audio::CommonFormat format)
{
    switch (format) {
    case audio::CommonFormat::pcmFormatInt16:
        return QAudioFormat::Int16;
    case audio::CommonFormat::pcmFormatInt32:
        return QAudioFormat::Int32;
    case audio::CommonFormat::pcmFormatFloat32:
        return QAudioFormat::Float;
    case audio::CommonFormat::pcmFormatFloat64:
        break;
    }
    return QAudioFormat::Unknown;
}

} // namespace

// `filling` is the buffer in progress and is made only when frames arrive; `framesDelivered` gives
// each delivered buffer its start time.
struct AudioInput::Tap {
    std::uint32_t bufferSize;
    audio::AudioFormat format;
    TapBlock block;
    std::optional<audio::PCMBuffer> filling;
    std::int64_t framesDelivered = 0;
    QByteArray partialFrame; // bytes of a frame the device has not finished
};

AudioInput::AudioInput(std::unique_ptr<AudioInputSource> source, QObject* parent)
    : QObject(parent)
    , source_(source ? std::move(source) : std::make_unique<AudioInputSystemSource>())
{
    // Done before the handler is set, so defaultInputDevice() has an answer from construction on.
    refreshDefaultDevice();
    source_->setDevicesChangedHandler([this] { configurationChanged(); });
}

AudioInput::~AudioInput()
{
    stop();
}

std::optional<AudioInputNode::Device> AudioInput::systemDefaultInputDevice()
{
    return AudioInputSystemSource::systemDefaultDevice();
}

// Kept for defaultInputDevice(), which other threads may ask while the
// source may only be asked here.
void AudioInput::refreshDefaultDevice()
{
    std::optional<Device> current = source_->defaultDevice();
    std::lock_guard lock(deviceMutex_);
    defaultDevice_ = std::move(current);
}

void AudioInput::configurationChanged()
{
    refreshDefaultDevice();
    checkCaptureDevice();
    // A copy: an observer may remove itself or others.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        observer();
    }
}

void AudioInput::checkCaptureDevice()
{
    // The log line and the flag change happen once per capture, because start() clears the flag
    // again.
    if (!capturing_ || captureLeftItsDevice_ || source_->capturesFromOpenedDevice()) {
        return;
    }
    captureLeftItsDevice_ = true;
    qCInfo(audioInputLog) << "the sound server moved capture off its device; capture delivers nothing more";
}

std::optional<audio::AudioFormat> AudioInput::inputFormat()
{
    const std::optional<QAudioFormat> preferredFormat = source_->preferredFormat();
    if (!preferredFormat) {
        return std::nullopt;
    }
    const QAudioFormat& preferred = *preferredFormat;
    // Devices that prefer 8-bit samples are read as 16-bit; Qt converts.
    const auto sampleFormat = commonFormatOf(preferred.sampleFormat()).value_or(audio::CommonFormat::pcmFormatInt16);
    // A non-positive rate or channel count leaves no usable format, so the caller sees no input.
    if (preferred.sampleRate() <= 0 || preferred.channelCount() <= 0) {
        return std::nullopt;
    }
    return audio::AudioFormat::make(
        sampleFormat, preferred.sampleRate(), static_cast<std::uint32_t>(preferred.channelCount()), true);
}

void AudioInput::installTap(std::uint32_t bufferSize, const audio::AudioFormat& format, TapBlock block)
{
    if (tap_) {
        throw PlatformError(errorDomain, 1, "The input already has a tap.");
    }
    // fillTap() copies into data(0) as one interleaved block of whole frames, so non-interleaved
    // layouts, unmappable sample formats and zero-frame buffers are refused here.
    if (bufferSize == 0 || !format.isInterleaved() || qtSampleFormat(format.commonFormat()) == QAudioFormat::Unknown) {
        throw PlatformError(errorDomain, 2, "The tap format " + format.description() + " can't be captured.");
    }
    tap_ = std::make_unique<Tap>(Tap { bufferSize, format, std::move(block), std::nullopt, 0, {} });
}

void AudioInput::removeTap()
{
    tap_.reset();
}

bool AudioInput::hasTap() const
{
    return tap_ != nullptr;
}

void AudioInput::start()
{
    if (capturing_) {
        return;
    }
    std::optional<QAudioFormat> format = source_->preferredFormat();
    if (!format) {
        throw PlatformError(errorDomain, 3, "There is no audio input device.");
    }
    // With a tap, the stream is opened in the tap's own layout, so fillTap() can copy its bytes
    // without conversion.
    if (tap_) {
        format->setSampleRate(static_cast<int>(tap_->format.sampleRate()));
        format->setChannelCount(static_cast<int>(tap_->format.channelCount()));
        format->setSampleFormat(qtSampleFormat(tap_->format.commonFormat()));
    }
    // If the source throws, capturing_ stays false and no readyRead connection is made.
    stream_ = source_->start(*format);
    capturing_ = true;
    captureLeftItsDevice_ = false;
    connect(stream_, &QIODevice::readyRead, this, &AudioInput::readAvailable);
}

void AudioInput::stop()
{
    if (!capturing_) {
        return;
    }
    capturing_ = false;
    if (stream_) {
        // Disconnecting before the source stops keeps readAvailable() from running on a stream
        // that is going away.
        disconnect(stream_, nullptr, this, nullptr);
        stream_ = nullptr;
    }
    source_->stop();
    // Less than a tap buffer is left over; the next start begins afresh.
    if (tap_) {
        tap_->filling.reset();
        tap_->framesDelivered = 0;
        tap_->partialFrame.clear();
    }
}

void AudioInput::readAvailable()
{
    // stream_ is a QPointer, so it also reads null once Qt has deleted the stream.
    if (!stream_) {
        return;
    }
    QByteArray bytes = stream_->readAll();
    // Asked at every read, not only when the change is reported: the server
    // may already deliver the new device's sound while its notice is on the
    // way.
    checkCaptureDevice();
    if (!tap_ || captureLeftItsDevice_) {
        return;
    }
    // Bytes of a frame cut off by the last read go in front, so frames stay aligned across reads.
    bytes.prepend(std::exchange(tap_->partialFrame, {}));
    const std::size_t offset = fillTap(bytes);
    // The tap's block may have removed the tap during fillTap(); the leftover bytes are then
    // dropped with it.
    if (tap_) {
        tap_->partialFrame = bytes.mid(static_cast<qsizetype>(offset));
    }
}

// Cuts the byte stream into tap buffers of the requested size.
std::size_t AudioInput::fillTap(const QByteArray& bytes)
{
    std::size_t offset = 0;
    // For example, Int16 stereo gives 2 × 2 = 4 bytes per frame.
    const std::size_t frameBytes = tap_->format.bytesPerSample() * tap_->format.channelCount();
    while (offset + frameBytes <= static_cast<std::size_t>(bytes.size())) {
        if (!tap_->filling) {
            tap_->filling = audio::PCMBuffer::make(tap_->format, tap_->bufferSize);
            if (!tap_->filling) {
                // When no buffer can be made, every byte is reported as used, so nothing is kept
                // as a partial frame.
                return static_cast<std::size_t>(bytes.size());
            }
        }
        audio::PCMBuffer& buffer = *tap_->filling;
        const std::uint32_t room = buffer.frameCapacity() - buffer.frameLength();
        const auto frames = static_cast<std::uint32_t>(
            std::min<std::size_t>(room, (static_cast<std::size_t>(bytes.size()) - offset) / frameBytes));
        std::memcpy(static_cast<char*>(buffer.data(0)) + buffer.frameLength() * frameBytes, bytes.constData() + offset,
            frames * frameBytes);
        buffer.setFrameLength(buffer.frameLength() + frames);
        offset += frames * frameBytes;
        if (buffer.frameLength() == buffer.frameCapacity()) {
            // The time is taken before the count grows, so the first buffer starts at 0 and the
            // second at 1024.
            const AudioInputTime time { tap_->framesDelivered, tap_->format.sampleRate() };
            tap_->framesDelivered += buffer.frameLength();
            // The buffer is moved out and `filling` reset before the block runs, so a block that
            // removes the tap does not destroy the buffer it is reading.
            audio::PCMBuffer full = std::move(buffer);
            tap_->filling.reset();
            tap_->block(full, time);
            if (!tap_) {
                return offset;
            }
        }
    }
    return offset;
}

std::optional<AudioInputNode::Device> AudioInput::defaultInputDevice() const
{
    std::lock_guard lock(deviceMutex_);
    return defaultDevice_;
}

int AudioInput::addConfigurationChangeObserver(std::function<void()> observer)
{
    // Tokens start at 1 and only grow, so a removed token is not handed out again.
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AudioInput::removeConfigurationChangeObserver(int token)
{
    // An unknown token erases nothing.
    observers_.erase(token);
}

} // namespace Platform::qt
