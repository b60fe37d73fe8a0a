#pragma once

#include "Corvale/capture/AudioInputDevice.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/qt/AudioInputNode.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Corvale {

// Captures the default microphone and converts every captured buffer into
// the format the running transcription service asked for. While capturing
// it watches the default input device and reports when it changes.
//
// start() and stop() are called on the GUI thread; the device query from
// any thread.
class AudioCaptureService {
public:
    // Receives each converted buffer (valid only during the call) and when
    // its capture began. Called on the capture thread.
    using BufferHandler = std::function<void(const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime)>;
    // Receives the new default input device, or none when the last one went
    // away. Called on the thread that reports the change.
    using DeviceChangeHandler = std::function<void(std::optional<AudioInputDevice>)>;

    // Shown for a device whose name can't be read, and by the coordinator
    // when there is no device.
    static QString defaultInputName();

    // Captures through the system's default input.
    AudioCaptureService();
    explicit AudioCaptureService(std::unique_ptr<Platform::qt::AudioInputNode> engine);
    ~AudioCaptureService();

    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    // Starts capture converting to `analysisFormat`, which must be 16-bit
    // integer PCM. Does nothing while already capturing (the handlers passed
    // are then not used). Throws AudioCaptureError, or the input's own
    // PlatformError when it fails to start; after any failure the service is
    // idle and holds no tap.
    void start(const Platform::audio::AudioFormat& analysisFormat, BufferHandler onAudioBuffer,
        DeviceChangeHandler onInputDeviceChanged);

    // Ends capture and the device watch; harmless when idle.
    void stop();

    bool isCapturing() const noexcept { return isCapturing_; }

    // The default input device now, named "系统默认输入" when its name can't
    // be read; none when there is none.
    std::optional<AudioInputDevice> currentDefaultInputDevice() const;

private:
    void installConversionTap(const Platform::audio::AudioFormat& inputFormat,
        const Platform::audio::AudioFormat& analysisFormat, BufferHandler onAudioBuffer);
    void configurationChanged(const DeviceChangeHandler& onInputDeviceChanged);

    std::unique_ptr<Platform::qt::AudioInputNode> engine_;
    bool isCapturing_ = false;
    std::optional<int> configurationObserver_;
    // Written on the GUI thread by start and stop and on the reporting
    // thread by a configuration change.
    mutable std::mutex deviceMutex_;
    std::optional<QByteArray> activeInputDeviceID_;
};

} // namespace Corvale
