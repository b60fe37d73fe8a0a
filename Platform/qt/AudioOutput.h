#pragma once

#include <QObject>

#include <vector>

namespace Platform::qt {

// Where an AudioPlayer's sound goes: the default output device
// (SystemAudioOutput) or a stand-in that plays nothing (NullAudioOutput).
// Made, used and destroyed on the GUI thread; it never blocks it.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    // The error domain of every PlatformError an output or a player throws.
    static constexpr const char* errorDomain = "AudioPlayer";

    using QObject::QObject;
    ~AudioOutput() override;

    // Starts playing `samples` (mono, -1 ... 1) at `sampleRate` hertz,
    // replacing whatever played before. Throws PlatformError (domain
    // errorDomain) when the output cannot start, e.g. without a device.
    virtual void start(std::vector<float> samples, double sampleRate) = 0;
    // Stops at once; no finished signal follows. Harmless when not playing.
    virtual void stop() = 0;

Q_SIGNALS:
    // Once per start: every sample has been played (true), or the output
    // failed on the way (false). Never emitted from within start() or stop().
    void finished(bool successfully);
};

} // namespace Platform::qt
