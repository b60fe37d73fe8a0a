#include "Corvale/capture/AudioCaptureService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Platform/audio/FormatConverter.h"
#include "Platform/qt/AudioInput.h"

#include <cmath>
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
std::optional<std::uint32_t> outputCapacity(
    const PCMBuffer& captured, double inputRate, double analysisRate)
{
    const double frames
        = std::ceil(analysisRate * static_cast<double>(captured.frameCapacity()) / inputRate) + 32.0;
    if (!(frames <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(frames);
}

// The per-buffer conversion. It runs on the capture thread and touches only
// what it was made with; the converter keeps its resampler state from one
// buffer to the next.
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
        bool handedOver = false;
        std::optional<Platform::PlatformError> error;
        const auto status
            = converter->convert(*output, error, [&](std::uint32_t, FormatConverter::InputStatus& inputStatus) {
                  if (handedOver) {
                      inputStatus = FormatConverter::InputStatus::noDataNow;
                      return static_cast<const PCMBuffer*>(nullptr);
                  }
                  handedOver = true;
                  inputStatus = FormatConverter::InputStatus::haveData;
                  return &captured;
              });
        if (status == FormatConverter::OutputStatus::error || output->frameLength() == 0) {
            return;
        }
        onAudioBuffer(*output, time);
    }
};

} // namespace

QString AudioCaptureService::defaultInputName()
{
    return QStringLiteral("系统默认输入");
}

AudioCaptureService::AudioCaptureService() : AudioCaptureService(std::make_unique<Platform::qt::AudioInput>())
{
}

AudioCaptureService::AudioCaptureService(std::unique_ptr<Platform::qt::AudioInputNode> engine)
    : engine_(std::move(engine))
{
}

AudioCaptureService::~AudioCaptureService()
{
    stop();
}

void AudioCaptureService::start(
    const AudioFormat& analysisFormat, BufferHandler onAudioBuffer, DeviceChangeHandler onInputDeviceChanged)
{
    if (isCapturing_) {
        return;
    }
    const auto inputFormat = engine_->inputFormat();
    if (!inputFormat) {
        throw AudioCaptureError(AudioCaptureError::Kind::unavailableInput);
    }
    if (analysisFormat.commonFormat() != Platform::audio::CommonFormat::pcmFormatInt16) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    installConversionTap(*inputFormat, analysisFormat, std::move(onAudioBuffer));
    try {
        engine_->start();
    } catch (...) {
        // The input allows one tap; leaving this one behind would make every
        // later start fail.
        engine_->removeTap();
        throw;
    }
    isCapturing_ = true;
    const auto device = currentDefaultInputDevice();
    {
        std::lock_guard lock(deviceMutex_);
        activeInputDeviceID_ = device ? std::optional(device->id) : std::nullopt;
    }
    configurationObserver_ = engine_->addConfigurationChangeObserver(
        [this, onInputDeviceChanged = std::move(onInputDeviceChanged)] { configurationChanged(onInputDeviceChanged); });
}

void AudioCaptureService::installConversionTap(
    const AudioFormat& inputFormat, const AudioFormat& analysisFormat, BufferHandler onAudioBuffer)
{
    std::shared_ptr<FormatConverter> converter = FormatConverter::make(inputFormat, analysisFormat);
    if (!converter) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    engine_->installTap(
        tapBufferSize, inputFormat, ConversionTap { inputFormat, analysisFormat, converter, std::move(onAudioBuffer) });
}

void AudioCaptureService::configurationChanged(const DeviceChangeHandler& onInputDeviceChanged)
{
    const auto device = currentDefaultInputDevice();
    {
        std::lock_guard lock(deviceMutex_);
        const std::optional<QByteArray> id = device ? std::optional(device->id) : std::nullopt;
        // Only the id counts: a new name or format of the same device is no change.
        if (id == activeInputDeviceID_) {
            return;
        }
        activeInputDeviceID_ = id;
    }
    onInputDeviceChanged(device);
}

void AudioCaptureService::stop()
{
    if (configurationObserver_) {
        engine_->removeConfigurationChangeObserver(*configurationObserver_);
        configurationObserver_.reset();
    }
    {
        std::lock_guard lock(deviceMutex_);
        activeInputDeviceID_.reset();
    }
    if (isCapturing_) {
        engine_->removeTap();
        engine_->stop();
        isCapturing_ = false;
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
