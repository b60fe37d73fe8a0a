#pragma once

namespace Murmuro {

// The speech-synthesis engine families.
enum class TtsBackend {
    kokoro,
    pocketTts,
};

} // namespace Murmuro
