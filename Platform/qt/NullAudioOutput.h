#pragma once

#include "Platform/qt/AudioOutput.h"

#include <cstdint>
#include <vector>

namespace Platform::qt {

// An output that plays nothing, for running without sound (tests, machines
// without an audio device). It keeps what it was given and ends as its
// `Ending` says.
class NullAudioOutput : public AudioOutput {
    Q_OBJECT

public:
    enum class Ending {
        atOnce, // finished(true) on the next turn of the event loop
        onRequest, // finished only when finish() is called
        failsToStart, // start() throws, as without an audio device
    };

    explicit NullAudioOutput(Ending ending = Ending::atOnce, QObject* parent = nullptr);

    void start(std::vector<float> samples, double sampleRate) override;
    void stop() override;

    // Ends the playing audio now with finished(successfully); an output
    // failing on the way passes false. Does nothing when not playing.
    void finish(bool successfully = true);

    bool isPlaying() const noexcept { return playing_; }
    // How often start() succeeded, and what the last successful one got.
    int startCount() const noexcept { return startCount_; }
    const std::vector<float>& lastSamples() const noexcept { return lastSamples_; }
    double lastSampleRate() const noexcept { return lastSampleRate_; }

private:
    Ending ending_;
    bool playing_ = false;
    // Tells a deferred ending which start it belongs to.
    std::uint64_t generation_ = 0;
    int startCount_ = 0;
    std::vector<float> lastSamples_;
    double lastSampleRate_ = 0;
};

} // namespace Platform::qt
