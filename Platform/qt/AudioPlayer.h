#pragma once

#include "Platform/qt/AudioOutput.h"

#include <QByteArray>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

namespace Platform::qt {

// Plays one audio file held in memory (the engine's 24 kHz mono WAV) through
// an output, optionally at another tempo with the pitch kept. Lives on the
// GUI thread, which it never blocks on the device: the output is driven by
// the event loop.
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    static constexpr const char* errorDomain = AudioOutput::errorDomain;
    static constexpr float minimumRate = 0.5f;
    static constexpr float maximumRate = 2.0f;

    // Decodes `data` (any format libsndfile reads; several channels are
    // mixed to one) for playing through `output`, which must not be null.
    // Throws PlatformError (domain errorDomain) when the bytes are not
    // readable audio.
    AudioPlayer(const QByteArray& data, std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    // Plays `samples` (mono, -1 ... 1, at `sampleRate` hertz) through
    // `output`, which must not be null.
    AudioPlayer(
        std::vector<float> samples, double sampleRate, std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~AudioPlayer() override;

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Whether rate() applies; off, the audio plays at its own speed.
    void setEnableRate(bool enableRate);
    bool enableRate() const noexcept { return enableRate_; }

    // The tempo factor, clamped to minimumRate ... maximumRate; 1 by default.
    // A rate other than 1 (with rate enabled) plays the audio time-stretched
    // at the same pitch. A change takes effect at the next play().
    void setRate(float rate);
    float rate() const noexcept { return rate_; }

    // Readies the audio for the current rate, so play() starts sooner.
    void prepareToPlay();

    // Starts playing from the beginning; nothing when already playing.
    // Throws PlatformError (domain errorDomain) when the output cannot start;
    // the player is then not playing and reports nothing.
    void play();
    // Stops at once; no finishedPlaying follows. Harmless when not playing.
    void stop();
    bool isPlaying() const noexcept { return playing_; }

    // The audio's length at its own speed, in seconds.
    double duration() const noexcept;

Q_SIGNALS:
    // The audio has been played out (true) or the output failed on the way
    // (false). Once per play(); never after stop().
    void finishedPlaying(bool successfully);

private:
    float effectiveRate() const noexcept;
    const std::vector<float>& samplesAtRate(float rate);
    void outputFinished(bool successfully);

    std::unique_ptr<AudioOutput> output_;
    std::vector<float> samples_; // mono, at the file's own speed
    double sampleRate_ = 0;
    // Stretched versions by rate; a player plays a few rates at most.
    std::map<float, std::vector<float>> stretched_;
    bool enableRate_ = false;
    float rate_ = 1.0f;
    bool playing_ = false;
};

} // namespace Platform::qt
