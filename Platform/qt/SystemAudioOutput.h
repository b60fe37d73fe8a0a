#pragma once

#include "Platform/qt/AudioOutput.h"

#include <QTimer>

#include <chrono>
#include <memory>

class QAudioSink;
class QBuffer;

namespace Platform::qt {

// The system's default audio output through a QAudioSink that pulls the
// whole sound from memory as the event loop runs. The audio goes out as
// 16-bit mono at its own rate where the device takes that, else converted
// to the device's preferred format.
//
// The sound counts as played out (finished) once the sink's own account of
// what it has played (processedUSecs) covers the whole sound, within
// playedTolerance, looked at every playedCheckInterval while it plays. The
// sink's idle state says nothing about that: it comes once the last bytes
// went into the sink's buffer, while they still wait to be heard.
class SystemAudioOutput : public AudioOutput {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds playedCheckInterval { 10 };
    // PulseAudio's played time may stop a fraction of a period short of the
    // written length for a few tens of milliseconds.
    static constexpr std::chrono::microseconds playedTolerance { 5000 };
    // A sink that plays nothing more for this long is taken for a server
    // that stopped playing: finished(false).
    static constexpr std::chrono::milliseconds stallBound { 2000 };
    // Silence written behind the sound, so that the sink still plays when it
    // is stopped: Qt 6.4's PulseAudio sink, stopped as its stream runs dry,
    // may still report the underrun from the server's thread to the sink
    // it has freed. Longer than any wait of the event loop's between the
    // sound's end and the stop.
    static constexpr std::chrono::milliseconds trailingSilence { 500 };

    explicit SystemAudioOutput(QObject* parent = nullptr);
    ~SystemAudioOutput() override;

    void start(std::vector<float> samples, double sampleRate) override;
    void stop() override;

private:
    void sinkStateChanged();
    void checkPlayedOut();
    void finish(bool successfully);
    void release();

    std::unique_ptr<QAudioSink> sink_; // present while playing
    std::unique_ptr<QBuffer> source_; // what sink_ plays, held as the device's bytes
    qint64 soundUSecs_ = 0; // the length of the sound in source_, silence not counted
    // While the sink plays: how much it had played at the last look, and
    // how many looks in a row found no more.
    QTimer playedCheck_;
    qint64 lastProcessedUSecs_ = 0;
    int stalledChecks_ = 0;
};

} // namespace Platform::qt
