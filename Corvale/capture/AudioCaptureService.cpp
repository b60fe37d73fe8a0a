#include "Corvale/capture/AudioCaptureService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/CaptureLog.h"
#include "Platform/DescribeException.h"
#include "Platform/audio/FormatConverter.h"
#include "Platform/qt/AudioInput.h"

#include <QMetaObject>

#include <cmath>
#include <exception>
#include <limits>

namespace Corvale {

using Platform::audio::AudioFormat;
using Platform::audio::FormatConverter;
using Platform::audio::PCMBuffer;

namespace {

constexpr std::uint32_t tapBufferSize = 2048;

// Room for one captured buffer after conversion: the converted length of
// its whole capacity plus slack for the resampler's rounding. None when it
// can't be a frame count.
std::optional<std::uint32_t> outputCapacity(const PCMBuffer& captured, double inputRate, double analysisRate)
{
    const double frames = std::ceil(analysisRate * static_cast<double>(captured.frameCapacity()) / inputRate) + 32.0;
    if (!(frames <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(frames);
}

// The per-buffer conversion. It runs on the capture thread and touches only
// what it was made with; the converter keeps its resampler state from one
// buffer to the next. A buffer that can't be converted is dropped.
struct ConversionTap {
    AudioFormat inputFormat;
    AudioFormat analysisFormat;
    std::shared_ptr<FormatConverter> converter;
    AudioCaptureService::BufferHandler onAudioBuffer;

    void operator()(const PCMBuffer& captured, Platform::qt::AudioInputTime time) const
    {
        const auto capacity = outputCapacity(captured, inputFormat.sampleRate(), analysisFormat.sampleRate());
        if (!capacity) {
            return;
        }
        auto output = PCMBuffer::make(analysisFormat, *capacity);
        if (!output) {
            return;
        }
        // The capacity holds all of a buffer's output, so the handler gets
        // one buffer per captured buffer (none when nothing came out). A
        // conversion error drops the buffer without a report.
        (void)converter->convertWhole(captured, FormatConverter::AfterInput::noDataNow, *output,
            [&](const PCMBuffer& converted) { onAudioBuffer(converted, time); });
    }
};

} // namespace

QString AudioCaptureService::defaultInputName()
{
    return QStringLiteral("系统默认输入");
}

AudioCaptureService::AudioCaptureService()
    : AudioCaptureService([] { return std::make_unique<Platform::qt::AudioInput>(); })
{
}

AudioCaptureService::AudioCaptureService(InputFactory makeInput)
    : captureContext_(std::make_unique<QObject>())
{
    captureThread_.setObjectName(QStringLiteral("corvale-capture"));
    captureContext_->moveToThread(&captureThread_);
    captureThread_.start();
    try {
        onCaptureThread([&] { engine_ = makeInput(); });
    } catch (...) {
        joinCaptureThread();
        throw;
    }
}

AudioCaptureService::~AudioCaptureService()
{
    try {
        stop();
        endDefaultInputWatch();
        onCaptureThread([this] { engine_.reset(); });
    } catch (...) {
        qCWarning(captureLog) << "ending capture failed:"
                              << QString::fromStdString(Platform::describeCurrentException());
    }
    joinCaptureThread();
}

void AudioCaptureService::joinCaptureThread()
{
    captureThread_.quit();
    captureThread_.wait();
}

// Blocking is safe: nothing on the capture thread waits for the GUI thread.
void AudioCaptureService::onCaptureThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == &captureThread_) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        captureContext_.get(),
        [&] {
            // Handed to the caller, which throws it on.
            try {
                work();
            } catch (...) {
                qCWarning(captureLog) << "on the capture thread:"
                                      << QString::fromStdString(Platform::describeCurrentException());
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void AudioCaptureService::start(
    const AudioFormat& analysisFormat, BufferHandler onAudioBuffer, DeviceChangeHandler onInputDeviceChanged)
{
    if (isCapturing_) {
        return;
    }
    std::optional<AudioFormat> inputFormat;
    onCaptureThread([&] { inputFormat = engine_->inputFormat(); });
    if (!inputFormat) {
        throw AudioCaptureError(AudioCaptureError::Kind::unavailableInput);
    }
    if (analysisFormat.commonFormat() != Platform::audio::CommonFormat::pcmFormatInt16) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    std::shared_ptr<FormatConverter> converter = FormatConverter::make(*inputFormat, analysisFormat);
    if (!converter) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    ConversionTap tap { *inputFormat, analysisFormat, std::move(converter), std::move(onAudioBuffer) };
    onCaptureThread([&] {
        engine_->installTap(tapBufferSize, *inputFormat, std::move(tap));
        try {
            engine_->start();
        } catch (...) {
            // The input allows one tap; leaving this one behind would make
            // every later start fail. The error goes on to the caller.
            engine_->removeTap();
            throw;
        }
    });
    isCapturing_ = true;
    const auto device = currentDefaultInputDevice();
    {
        std::lock_guard lock(deviceMutex_);
        activeInputDeviceID_ = device ? std::optional(device->id) : std::nullopt;
    }
    int observer = 0;
    onCaptureThread([&] {
        observer
            = engine_->addConfigurationChangeObserver([this, onInputDeviceChanged = std::move(onInputDeviceChanged)] {
                  configurationChanged(onInputDeviceChanged);
              });
    });
    configurationObserver_ = observer;
}

// Capture thread.
void AudioCaptureService::configurationChanged(const DeviceChangeHandler& onInputDeviceChanged)
{
    const auto device = currentDefaultInputDevice();
    // A capture the sound server moved to another source has lost the
    // microphone it was started on even when the default stayed (a monitor
    // of the playback took it over), so that is a change too, reported once.
    const bool moved = engine_->captureLeftItsDevice();
    {
        std::lock_guard lock(deviceMutex_);
        const std::optional<QByteArray> id = device ? std::optional(device->id) : std::nullopt;
        // Only the id counts: a new name or format of the same device is no change.
        if (id == activeInputDeviceID_ && (!moved || moveReported_)) {
            return;
        }
        activeInputDeviceID_ = id;
        moveReported_ = moved;
    }
    onInputDeviceChanged(device);
}

void AudioCaptureService::stop()
{
    const std::optional<int> observer = std::exchange(configurationObserver_, std::nullopt);
    const bool capturing = std::exchange(isCapturing_, false);
    if (observer || capturing) {
        onCaptureThread([&] {
            if (observer) {
                engine_->removeConfigurationChangeObserver(*observer);
            }
            if (capturing) {
                engine_->removeTap();
                engine_->stop();
            }
        });
    }
    // After the observer is gone on its own thread, so no change reported
    // meanwhile can set it again.
    std::lock_guard lock(deviceMutex_);
    activeInputDeviceID_.reset();
    moveReported_ = false;
}

void AudioCaptureService::watchDefaultInput(DeviceChangeHandler onChange)
{
    endDefaultInputWatch();
    int observer = 0;
    onCaptureThread([&] {
        // Only a new device is news: the sound server reports every change
        // of any source.
        auto reported = std::make_shared<std::optional<QByteArray>>();
        if (const auto device = currentDefaultInputDevice()) {
            *reported = device->id;
        }
        observer = engine_->addConfigurationChangeObserver([this, reported, onChange = std::move(onChange)] {
            const auto device = currentDefaultInputDevice();
            const std::optional<QByteArray> id = device ? std::optional(device->id) : std::nullopt;
            if (id != *reported) {
                *reported = id;
                onChange(device);
            }
        });
    });
    defaultInputWatch_ = observer;
}

void AudioCaptureService::endDefaultInputWatch()
{
    if (const std::optional<int> observer = std::exchange(defaultInputWatch_, std::nullopt)) {
        onCaptureThread([&] { engine_->removeConfigurationChangeObserver(*observer); });
    }
}

std::optional<AudioInputDevice> AudioCaptureService::currentDefaultInputDevice() const
{
    const auto device = engine_->defaultInputDevice();
    if (!device) {
        return std::nullopt;
    }
    return AudioInputDevice { device->id, device->name.isEmpty() ? defaultInputName() : device->name };
}

} // namespace Corvale
