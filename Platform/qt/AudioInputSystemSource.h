#pragma once

#include "Platform/qt/AudioInputSource.h"

#include <memory>

class QAudioSource;
class QMediaDevices;

namespace Platform::qt {

// The system's default audio input through Qt Multimedia: QMediaDevices for
// the default device and its changes, a QAudioSource for capture. Everything
// it makes lives on the thread that made it.
class AudioInputSystemSource : public AudioInputSource {
public:
    AudioInputSystemSource();
    ~AudioInputSystemSource() override;

    AudioInputSystemSource(const AudioInputSystemSource&) = delete;
    AudioInputSystemSource& operator=(const AudioInputSystemSource&) = delete;

    // The system's default input device, asked of the system now.
    static std::optional<AudioInputNode::Device> systemDefaultDevice();

    std::optional<AudioInputNode::Device> defaultDevice() const override;
    std::optional<QAudioFormat> preferredFormat() const override;
    QIODevice* start(const QAudioFormat& format) override;
    void stop() override;
    void setDevicesChangedHandler(std::function<void()> handler) override;

private:
    std::unique_ptr<QMediaDevices> devices_;
    std::unique_ptr<QAudioSource> source_; // present while capturing
    std::function<void()> onDevicesChanged_;
};

} // namespace Platform::qt
