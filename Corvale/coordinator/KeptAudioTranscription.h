#pragma once

#include "Corvale/capture/KeptAudioStep.h"

#include <chrono>

namespace Corvale {

// What capture is doing with the audio it kept for the transducer's models,
// while it does it, for the page to say: loading the models again, then
// transcribing that audio.
struct KeptAudioTranscription {
    using Step = KeptAudioStep;

    Step step = Step::loadingModels;
    // How long the kept audio lasts.
    std::chrono::milliseconds length { 0 };
    // Whether the user may give it up rather than wait (a finish waits for
    // it before the turns are offered; a resume does not go on without it).
    bool canBeGivenUp = false;

    bool operator==(const KeptAudioTranscription&) const = default;
};

} // namespace Corvale
