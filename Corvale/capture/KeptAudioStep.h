#pragma once

namespace Corvale {

// What transcribing the audio kept for the transducer's models is doing:
// loading them again, then recognising that audio.
enum class KeptAudioStep {
    loadingModels,
    transcribing,
};

} // namespace Corvale
