#include "Platform/qt/AudioInputSystemSource.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/AudioInput.h"
#include "Platform/qt/PulseAudioSourceWatch.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>

namespace Platform::qt {

Q_LOGGING_CATEGORY(audioSourceLog, "corvale.platform.audiosource")

namespace {

using namespace std::chrono_literals;

// A local server answers within milliseconds; the bound only keeps a hung
// one from holding up whoever makes the input.
constexpr auto connectTimeout = 2s;
// Without a server watch, how often Qt's default device is compared.
constexpr auto pollInterval = 1s;
// How long a new capture waits for the server to close the stream of the
// last one; it takes milliseconds.
constexpr auto lingeringStreamBound = 500ms;
// How long Qt may take to list a source the server has just added.
constexpr auto qtCatchUpBound = 500ms;

} // namespace

AudioInputSystemSource::AudioInputSystemSource(const char* server)
    : context_(std::make_unique<QObject>())
    , devices_(std::make_unique<QMediaDevices>())
{
    watch_ = PulseAudioSourceWatch::connect(
        [context = context_.get(), this] {
            QMetaObject::invokeMethod(
                context, [this] { devicesChanged(); }, Qt::QueuedConnection);
        },
        connectTimeout, server);
    if (watch_) {
        return;
    }
    // Qt reports device changes to the QMediaDevices of each thread through
    // its event loop, when its backend reports them at all.
    QObject::connect(devices_.get(), &QMediaDevices::audioInputsChanged, context_.get(), [this] { devicesChanged(); });
    polledDevice_ = systemDefaultDevice();
    poll_ = std::make_unique<QTimer>();
    QObject::connect(poll_.get(), &QTimer::timeout, context_.get(), [this] { pollDefaultDevice(); });
    poll_->start(pollInterval);
}

AudioInputSystemSource::~AudioInputSystemSource()
{
    stop();
    // Before the context its notices go to.
    watch_.reset();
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
    return watch_ ? watch_->defaultInput() : polledDevice_;
}

void AudioInputSystemSource::devicesChanged()
{
    if (!watch_) {
        polledDevice_ = systemDefaultDevice();
    }
    if (onDevicesChanged_) {
        onDevicesChanged_();
    }
}

void AudioInputSystemSource::pollDefaultDevice()
{
    if (systemDefaultDevice() != polledDevice_) {
        devicesChanged();
    }
}

QAudioDevice AudioInputSystemSource::defaultAudioDevice() const
{
    if (!watch_) {
        return QMediaDevices::defaultAudioInput();
    }
    const std::optional<AudioInputNode::Device> device = watch_->defaultInput();
    if (!device) {
        return {};
    }
    // Qt hears of a new source on a connection of its own, a moment after
    // the watch may have; it lists it without this thread's help.
    const auto deadline = std::chrono::steady_clock::now() + qtCatchUpBound;
    while (true) {
        for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
            if (input.id() == device->id) {
                return input;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<QAudioFormat> AudioInputSystemSource::preferredFormat() const
{
    const QAudioDevice device = defaultAudioDevice();
    if (device.isNull()) {
        return std::nullopt;
    }
    return device.preferredFormat();
}

QIODevice* AudioInputSystemSource::start(const QAudioFormat& format)
{
    stop();
    if (watch_ && !watch_->waitUntilNoRecordStreams(lingeringStreamBound)) {
        qCInfo(audioSourceLog) << "an earlier record stream of this process is still open";
    }
    const QAudioDevice device = defaultAudioDevice();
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
    openedDevice_ = device.id();
    return stream;
}

void AudioInputSystemSource::stop()
{
    if (source_) {
        source_->stop();
        source_.reset();
    }
    openedDevice_.clear();
}

void AudioInputSystemSource::setDevicesChangedHandler(std::function<void()> handler)
{
    onDevicesChanged_ = std::move(handler);
}

bool AudioInputSystemSource::capturesFromOpenedDevice() const
{
    return !source_ || !watch_ || watch_->recordStreamsCaptureFrom(openedDevice_);
}

} // namespace Platform::qt
