/*
 * Fakes playback: start keeps the samples and rate, and the Ending fixed at construction picks
 * whether it throws, ends next turn, or waits for finish().
 */
#include "Platform/qt/NullAudioOutput.h"

#include "Platform/PlatformError.h"

#include <QTimer>

#include <utility>

namespace Platform::qt {

NullAudioOutput::NullAudioOutput(Ending ending, QObject* parent)
    : AudioOutput(parent)
    , ending_(ending)
{
}

void NullAudioOutput::start(std::vector<float> samples, double sampleRate)
{
    // Throwing before any state changes keeps startCount and lastSamples to successful starts
    // only.
    if (ending_ == Ending::failsToStart) {
        throw PlatformError(errorDomain, 1, "The audio output could not be started.");
    }
    playing_ = true;
    ++generation_;
    ++startCount_;
    lastSamples_ = std::move(samples);
    lastSampleRate_ = sampleRate;
    if (ending_ == Ending::atOnce) {
        QTimer::singleShot(0, this, [this, generation = generation_] {
            // Any stop, finish or newer start bumps generation_ and voids this ending: start,
            // stop, start gives generations 1, 2, 3, so only the timer holding 3 finishes.
            if (generation == generation_) {
                finish(true);
            }
        });
    }
}

void NullAudioOutput::stop()
{
    playing_ = false;
    ++generation_;
}

void NullAudioOutput::finish(bool successfully)
{
    if (!playing_) {
        return;
    }
    playing_ = false;
    ++generation_;
    Q_EMIT finished(successfully);
}

} // namespace Platform::qt
