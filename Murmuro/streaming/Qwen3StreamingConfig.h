#pragma once

#include "Murmuro/streaming/Qwen3AsrConfig.h"

#include <optional>

namespace Murmuro {

// When the Qwen3 streaming wrapper re-transcribes its buffer, and in which
// language.
struct Qwen3StreamingConfig {
    // No transcription while the buffer holds less audio than this.
    double minAudioSeconds = 1.0;
    // New audio needed since the last transcription before the next one.
    double chunkSeconds = 2.0;
    // The buffer is cut to this much of the newest audio before an update.
    double maxAudioSeconds = 30.0;
    // None: the model detects the language.
    std::optional<Qwen3AsrConfig::Language> language;

    static Qwen3StreamingConfig defaultConfig() { return {}; }

    bool operator==(const Qwen3StreamingConfig&) const = default;
};

} // namespace Murmuro
