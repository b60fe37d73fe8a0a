#pragma once

#include "Corvale/capture/AudioInputDevice.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/qt/AudioInputNode.h"

#include <QByteArray>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Corvale {

// Captures the default microphone and converts every captured buffer into
// the format the running transcription service asked for. While capturing
// it watches the default input device and reports when it changes.
//
// Capture runs on a thread of its own, which the service owns and joins when
// it goes: the input device, its tap, the conversion and the buffer handler
// all run there, so a busy GUI thread never makes capture lose audio.
// start() and stop() are called on the GUI thread and wait for the capture
// thread to carry them out; the device query may be called from any thread.
class AudioCaptureService {
public:
    // Receives each converted buffer (valid only during the call) and when
    // its capture began. Called on the capture thread, one buffer at a time;
    // capture waits for it, so it must not block (nor wait for the GUI
    // thread).
    using BufferHandler = std::function<void(const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime)>;
    // Receives the new default input device, or none when the last one went
    // away (or the default is no microphone). Also called, with the default
    // device, when the sound server moved the running capture off the device
    // it started on; such a capture delivers no more buffers. Called on the
    // capture thread; hop to the GUI thread to act on it.
    using DeviceChangeHandler = std::function<void(std::optional<AudioInputDevice>)>;
    // Makes the input. Called once, on the capture thread, where the service
    // also destroys what it made.
    using InputFactory = std::function<std::unique_ptr<Platform::qt::AudioInputNode>()>;

    // Shown for a device whose name can't be read, and by the coordinator
    // when there is no device.
    static QString defaultInputName();

    // Captures through the system's default input.
    AudioCaptureService();
    explicit AudioCaptureService(InputFactory makeInput);
    // Stops capture, destroys the input on the capture thread and joins it.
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

    // Ends capture and the device watch; harmless when idle. Once it returns
    // no handler of the ended capture runs any more.
    void stop();

    bool isCapturing() const noexcept { return isCapturing_; }

    // Reports each change of the default input device to `onChange`,
    // capturing or not, until endDefaultInputWatch(): what a question about
    // the microphone follows while capture is stopped. A second watch
    // replaces the first. Called on the capture thread, as the capture's own
    // handler is.
    void watchDefaultInput(DeviceChangeHandler onChange);
    // Harmless without a watch. Once it returns the handler no longer runs.
    void endDefaultInputWatch();

    // The default input device now, named "系统默认输入" when its name can't
    // be read; none when there is none.
    std::optional<AudioInputDevice> currentDefaultInputDevice() const;

    // The thread capture runs on.
    const QThread& captureThread() const noexcept { return captureThread_; }

private:
    // Runs `work` on the capture thread and waits for it; what it throws is
    // rethrown here.
    void onCaptureThread(const std::function<void()>& work);
    void joinCaptureThread();
    void configurationChanged(const DeviceChangeHandler& onInputDeviceChanged);

    QThread captureThread_;
    // Lives on the capture thread: the target of the calls carried there.
    std::unique_ptr<QObject> captureContext_;
    // Made, used and destroyed on the capture thread.
    std::unique_ptr<Platform::qt::AudioInputNode> engine_;
    // GUI thread only.
    bool isCapturing_ = false;
    std::optional<int> configurationObserver_;
    std::optional<int> defaultInputWatch_;
    // Written on the GUI thread by start and stop and on the capture thread
    // by a configuration change.
    mutable std::mutex deviceMutex_;
    std::optional<QByteArray> activeInputDeviceID_;
    // The move of the running capture off its device has been reported.
    bool moveReported_ = false;
};

} // namespace Corvale
