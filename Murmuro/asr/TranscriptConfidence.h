#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Murmuro {

// The overall confidence of a transcript, the same rule for one window and
// for merged chunks.
struct TranscriptConfidence {
    static constexpr float floor = 0.1f;
    static constexpr float ceiling = 1.0f;
    static constexpr float fallback = 0.5f;

    TranscriptConfidence() = delete;

    // `floor` for a text that is empty once white space and line breaks are
    // trimmed; otherwise the mean of one confidence per token, capped at
    // `ceiling` and raised to `floor` (NaN gives `floor`). Without one
    // confidence per token it warns through `logger` and gives `fallback`.
    static float of(const std::string& text, const std::vector<float>& confidences, std::size_t tokenCount,
        const AppLogger& logger);

    // True when the UTF-8 text holds only Unicode white space and line breaks.
    static bool isBlank(const std::string& text);
};

} // namespace Murmuro
