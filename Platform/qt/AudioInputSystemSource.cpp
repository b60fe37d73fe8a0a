#include "Platform/qt/AudioInputSystemSource.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/AudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <string>

namespace Platform::qt {

AudioInputSystemSource::AudioInputSystemSource() : devices_(std::make_unique<QMediaDevices>())
{
    // Qt reports device changes to the QMediaDevices of each thread through
    // its event loop, so the handler runs on this thread.
    QObject::connect(devices_.get(), &QMediaDevices::audioInputsChanged, devices_.get(), [this] {
        if (onDevicesChanged_) {
            onDevicesChanged_();
        }
    });
}

AudioInputSystemSource::~AudioInputSystemSource()
{
    stop();
}

std::optional<AudioInputNode::Device> AudioInputSystemSource::systemDefaultDevice()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    return AudioInputNode::Device { device.id(), device.description() };
}

std::optional<AudioInputNode::Device> AudioInputSystemSource::defaultDevice() const
{
    return systemDefaultDevice();
}

std::optional<QAudioFormat> AudioInputSystemSource::preferredFormat() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return std::nullopt;
    }
    return device.preferredFormat();
}

QIODevice* AudioInputSystemSource::start(const QAudioFormat& format)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        throw PlatformError(AudioInput::errorDomain, 3, "There is no audio input device.");
    }
    source_ = std::make_unique<QAudioSource>(device, format);
    QIODevice* stream = source_->start();
    if (stream == nullptr || source_->error() != QAudio::NoError) {
        const int code = static_cast<int>(source_->error());
        source_.reset();
        throw PlatformError(AudioInput::errorDomain, 4,
            "The audio input " + device.description().toStdString() + " could not be started (Qt audio error "
                + std::to_string(code) + ").");
    }
    return stream;
}

void AudioInputSystemSource::stop()
{
    if (source_) {
        source_->stop();
        source_.reset();
    }
}

void AudioInputSystemSource::setDevicesChangedHandler(std::function<void()> handler)
{
    onDevicesChanged_ = std::move(handler);
}

} // namespace Platform::qt
