#pragma once

#include "Platform/qt/AudioOutput.h"

#include <memory>

class QAudioSink;
class QBuffer;

namespace Platform::qt {

// The system's default audio output through a QAudioSink that pulls the
// whole sound from memory as the event loop runs. The audio goes out as
// 16-bit mono at its own rate where the device takes that, else converted
// to the device's preferred format.
class SystemAudioOutput : public AudioOutput {
    Q_OBJECT

public:
    explicit SystemAudioOutput(QObject* parent = nullptr);
    ~SystemAudioOutput() override;

    void start(std::vector<float> samples, double sampleRate) override;
    void stop() override;

private:
    void sinkStateChanged();
    void release();

    std::unique_ptr<QAudioSink> sink_; // present while playing
    std::unique_ptr<QBuffer> source_; // what sink_ plays, held as the device's bytes
};

} // namespace Platform::qt
