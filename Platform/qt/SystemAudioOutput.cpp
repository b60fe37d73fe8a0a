#include "Platform/qt/SystemAudioOutput.h"

#include "Platform/PlatformError.h"
#include "Platform/qt/CommonFormatOf.h"
#include "Platform/audio/FormatConverter.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace Platform::qt {

namespace {

constexpr int sinkBufferMilliseconds = 200;

// The format the device will play: 16-bit mono at the sound's own rate when
// it takes that, else its preferred one (with 16-bit samples when it prefers
// a sample type we do not write).
QAudioFormat outputFormatFor(const QAudioDevice& device, double sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(std::lround(sampleRate)));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format)) {
        return format;
    }
    format = device.preferredFormat();
    if (!commonFormatOf(format.sampleFormat())) {
        format.setSampleFormat(QAudioFormat::Int16);
    }
    return format;
}

[[noreturn]] void failToStart(const std::string& reason)
{
    throw PlatformError(AudioOutput::errorDomain, 3, "The audio output could not be started: " + reason);
}

// The samples as the device's bytes, converted in one piece.
QByteArray pcmFor(const std::vector<float>& samples, double sampleRate, const QAudioFormat& format)
{
    const audio::AudioFormat input(audio::CommonFormat::pcmFormatFloat32, sampleRate, 1, false);
    const audio::AudioFormat output(*commonFormatOf(format.sampleFormat()), format.sampleRate(),
        static_cast<std::uint32_t>(format.channelCount()), true);
    const auto converter = audio::FormatConverter::make(input, output);
    if (!converter) {
        failToStart("no conversion to " + output.description());
    }
    audio::PCMBuffer inputBuffer(input, static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    std::copy(samples.begin(), samples.end(), inputBuffer.floatChannelData()[0]);
    inputBuffer.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    audio::PCMBuffer outputBuffer(output, 8192);
    QByteArray pcm;
    const auto error = converter->convertWhole(inputBuffer, audio::FormatConverter::AfterInput::endOfStream,
        outputBuffer, [&pcm](const audio::PCMBuffer& converted) {
            pcm.append(static_cast<const char*>(converted.data(0)),
                static_cast<qsizetype>(converted.frameLength() * converted.bytesPerFrame()));
        });
    if (error) {
        failToStart(error->what());
    }
    return pcm;
}

} // namespace

SystemAudioOutput::SystemAudioOutput(QObject* parent)
    : AudioOutput(parent)
{
    playedCheck_.setInterval(playedCheckInterval);
    connect(&playedCheck_, &QTimer::timeout, this, &SystemAudioOutput::checkPlayedOut);
}

SystemAudioOutput::~SystemAudioOutput()
{
    release();
}

void SystemAudioOutput::start(std::vector<float> samples, double sampleRate)
{
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        failToStart("there is no audio output device.");
    }
    const QAudioFormat format = outputFormatFor(device, sampleRate);
    QByteArray pcm = pcmFor(samples, sampleRate, format);
    soundUSecs_ = pcm.size() / format.bytesPerFrame() * 1'000'000 / format.sampleRate();
    pcm.append(QByteArray(format.bytesForDuration(std::chrono::microseconds(trailingSilence).count()), '\0'));
    source_ = std::make_unique<QBuffer>();
    source_->setData(pcm);
    source_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setBufferSize(format.bytesForDuration(sinkBufferMilliseconds * 1000));
    // Queued: a backend may change state inside start(), and handling that
    // there would release the sink under this function's feet; the handler
    // reads the state it finds when it runs.
    connect(sink_.get(), &QAudioSink::stateChanged, this, &SystemAudioOutput::sinkStateChanged, Qt::QueuedConnection);
    sink_->start(source_.get());
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        const int code = static_cast<int>(sink_->error());
        release();
        failToStart(
            device.description().toStdString() + " refused the audio (Qt audio error " + std::to_string(code) + ").");
    }
    lastProcessedUSecs_ = 0;
    stalledChecks_ = 0;
    playedCheck_.start();
}

void SystemAudioOutput::stop()
{
    release();
}

void SystemAudioOutput::sinkStateChanged()
{
    if (sink_ && sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
        finish(false);
    }
}

void SystemAudioOutput::checkPlayedOut()
{
    const qint64 processed = sink_->processedUSecs();
    if (processed >= soundUSecs_ - playedTolerance.count()) {
        finish(true);
        return;
    }
    stalledChecks_ = processed > lastProcessedUSecs_ ? 0 : stalledChecks_ + 1;
    lastProcessedUSecs_ = processed;
    if (stalledChecks_ * playedCheckInterval >= stallBound) {
        finish(false);
    }
}

void SystemAudioOutput::finish(bool successfully)
{
    release();
    Q_EMIT finished(successfully);
}

// The sink may be the sender of the signal being handled, so it is deleted
// on a later turn rather than here.
void SystemAudioOutput::release()
{
    playedCheck_.stop();
    if (!sink_) {
        return;
    }
    QAudioSink* sink = sink_.release();
    sink->disconnect(this);
    sink->stop();
    sink->deleteLater();
    // The buffer must outlive the sink that reads it.
    QBuffer* source = source_.release();
    source->setParent(sink);
}

} // namespace Platform::qt
