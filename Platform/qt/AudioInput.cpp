#include "Platform/qt/AudioInput.h"

#include "Platform/PlatformError.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Platform::qt {

namespace {

std::optional<audio::CommonFormat> commonFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Int16:
        return audio::CommonFormat::pcmFormatInt16;
    case QAudioFormat::Int32:
        return audio::CommonFormat::pcmFormatInt32;
    case QAudioFormat::Float:
        return audio::CommonFormat::pcmFormatFloat32;
    default:
        return std::nullopt;
    }
}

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

struct AudioInput::Tap {
    std::uint32_t bufferSize;
    audio::AudioFormat format;
    TapBlock block;
    std::optional<audio::PCMBuffer> filling;
    std::int64_t framesDelivered = 0;
    QByteArray partialFrame; // bytes of a frame the device has not finished
};

AudioInput::AudioInput(QObject* parent) : QObject(parent), devices_(new QMediaDevices(this))
{
    refreshDefaultDevice();
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &AudioInput::configurationChanged);
}

AudioInput::~AudioInput()
{
    stop();
}

std::optional<AudioInputNode::Device> AudioInput::systemDefaultInputDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    return Device { device.id(), device.description() };
}

// Kept for defaultInputDevice(), which other threads may ask while Qt's
// device list may only be read here.
void AudioInput::refreshDefaultDevice()
{
    std::optional<Device> current = systemDefaultInputDevice();
    std::lock_guard lock(deviceMutex_);
    defaultDevice_ = std::move(current);
}

void AudioInput::configurationChanged()
{
    refreshDefaultDevice();
    // A copy: an observer may remove itself or others.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        observer();
    }
}

std::optional<audio::AudioFormat> AudioInput::inputFormat()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    const QAudioFormat preferred = device.preferredFormat();
    // Devices that prefer 8-bit samples are read as 16-bit; Qt converts.
    const auto sampleFormat = commonFormat(preferred.sampleFormat()).value_or(audio::CommonFormat::pcmFormatInt16);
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
    if (source_ != nullptr) {
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        throw PlatformError(errorDomain, 3, "There is no audio input device.");
    }
    QAudioFormat format = device.preferredFormat();
    if (tap_) {
        format.setSampleRate(static_cast<int>(tap_->format.sampleRate()));
        format.setChannelCount(static_cast<int>(tap_->format.channelCount()));
        format.setSampleFormat(qtSampleFormat(tap_->format.commonFormat()));
    }
    source_ = new QAudioSource(device, format, this);
    stream_ = source_->start();
    if (stream_ == nullptr || source_->error() != QAudio::NoError) {
        const int code = static_cast<int>(source_->error());
        delete source_;
        source_ = nullptr;
        stream_ = nullptr;
        throw PlatformError(errorDomain, 4,
            "The audio input " + device.description().toStdString() + " could not be started (Qt audio error "
                + std::to_string(code) + ").");
    }
    connect(stream_, &QIODevice::readyRead, this, &AudioInput::readAvailable);
}

void AudioInput::stop()
{
    if (source_ == nullptr) {
        return;
    }
    source_->stop();
    delete source_;
    source_ = nullptr;
    stream_ = nullptr;
    // Less than a tap buffer is left over; the next start begins afresh.
    if (tap_) {
        tap_->filling.reset();
        tap_->framesDelivered = 0;
        tap_->partialFrame.clear();
    }
}

// Cuts the byte stream into tap buffers of the requested size.
void AudioInput::readAvailable()
{
    if (stream_ == nullptr) {
        return;
    }
    QByteArray bytes = stream_->readAll();
    if (!tap_) {
        return;
    }
    bytes.prepend(std::exchange(tap_->partialFrame, {}));
    const std::size_t frameBytes = tap_->format.bytesPerSample() * tap_->format.channelCount();
    std::size_t offset = 0;
    while (offset + frameBytes <= static_cast<std::size_t>(bytes.size())) {
        if (!tap_->filling) {
            tap_->filling = audio::PCMBuffer::make(tap_->format, tap_->bufferSize);
            if (!tap_->filling) {
                return;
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
            const AudioInputTime time { tap_->framesDelivered, tap_->format.sampleRate() };
            tap_->framesDelivered += buffer.frameLength();
            audio::PCMBuffer full = std::move(buffer);
            tap_->filling.reset();
            tap_->block(full, time);
            if (!tap_) {
                return;
            }
        }
    }
    tap_->partialFrame = bytes.mid(static_cast<qsizetype>(offset));
}

std::optional<AudioInputNode::Device> AudioInput::defaultInputDevice() const
{
    std::lock_guard lock(deviceMutex_);
    return defaultDevice_;
}

int AudioInput::addConfigurationChangeObserver(std::function<void()> observer)
{
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AudioInput::removeConfigurationChangeObserver(int token)
{
    observers_.erase(token);
}

} // namespace Platform::qt
