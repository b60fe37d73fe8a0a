#pragma once

namespace Corvale {

// How a practice sentence is being heard.
enum class SpeechPlaybackResult {
    // Kokoro audio is playing.
    kokoro,
    // The system voice is speaking the sentence instead.
    systemFallback,
};

} // namespace Corvale
