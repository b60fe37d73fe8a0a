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

// The sink's own buffer, and the silence appended behind the sound: the sink
// reports it is idle once it has taken the last bytes into its buffer, not
// once they have been heard, so the silence carries the sound's end out
// before the playback counts as finished.
constexpr int sinkBufferMilliseconds = 200;
constexpr int trailingSilenceMilliseconds = 250;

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
    pcm.append(QByteArray(format.bytesForDuration(trailingSilenceMilliseconds * 1000), '\0'));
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
}

void SystemAudioOutput::stop()
{
    release();
}

void SystemAudioOutput::sinkStateChanged()
{
    if (!sink_) {
        return;
    }
    const bool playedOut = sink_->state() == QAudio::IdleState && source_->atEnd();
    const bool failed = sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError;
    if (!playedOut && !failed) {
        return;
    }
    release();
    Q_EMIT finished(playedOut);
}

// The sink may be the sender of the signal being handled, so it is deleted
// on a later turn rather than here.
void SystemAudioOutput::release()
{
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
