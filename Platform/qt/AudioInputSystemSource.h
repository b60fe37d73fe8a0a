#pragma once

#include "Platform/qt/AudioInputSource.h"

#include <QByteArray>

#include <memory>

class QAudioDevice;
class QAudioSource;
class QMediaDevices;
class QObject;
class QTimer;

namespace Platform::qt {

class PulseAudioSourceWatch;

// The system's default audio input: a QAudioSource for capture, and the
// sound server itself for the default device and its changes. Qt 6.4 on
// PulseAudio (and PipeWire's PulseAudio service) never reports a device
// change and keeps a stale default, so the source watches the server
// (PulseAudioSourceWatch) and opens the device the server names. Without a
// server it asks Qt for the default device once a second.
//
// A monitor source (what the computer plays) is never taken for a
// microphone: when the server's default is one there is no default input.
//
// Everything it makes lives on the thread that made it, which runs an event
// loop.
class AudioInputSystemSource : public AudioInputSource {
public:
    // `server`: the PulseAudio server address to watch; null for the one the
    // environment names, which is also the one Qt uses.
    explicit AudioInputSystemSource(const char* server = nullptr);
    ~AudioInputSystemSource() override;

    AudioInputSystemSource(const AudioInputSystemSource&) = delete;
    AudioInputSystemSource& operator=(const AudioInputSystemSource&) = delete;

    // The default input device as Qt sees it, asked of Qt now.
    static std::optional<AudioInputNode::Device> systemDefaultDevice();

    // Whether the sound server is watched (else Qt is polled).
    bool watchesSoundServer() const noexcept { return watch_ != nullptr; }

    std::optional<AudioInputNode::Device> defaultDevice() const override;
    std::optional<QAudioFormat> preferredFormat() const override;
    QIODevice* start(const QAudioFormat& format) override;
    void stop() override;
    void setDevicesChangedHandler(std::function<void()> handler) override;
    bool capturesFromOpenedDevice() const override;

private:
    // Qt's device for the default input; null when Qt does not list it.
    QAudioDevice defaultAudioDevice() const;
    void devicesChanged();
    void pollDefaultDevice();

    // On this thread: where the watch's notices are delivered. Outlives the
    // watch, which posts to it.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<PulseAudioSourceWatch> watch_;
    // Without a watch: the polled default.
    std::unique_ptr<QTimer> poll_;
    std::optional<AudioInputNode::Device> polledDevice_;
    std::unique_ptr<QMediaDevices> devices_;
    std::unique_ptr<QAudioSource> source_; // present while capturing
    QByteArray openedDevice_; // the id of the device source_ captures from
    std::function<void()> onDevicesChanged_;
};

} // namespace Platform::qt
