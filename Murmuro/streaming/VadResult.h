#pragma once

#include "Murmuro/streaming/VadState.h"

namespace Murmuro {

// The analysis of one 4096-sample chunk.
struct VadResult {
    float probability = 0.0f;
    // probability >= the manager's threshold (false for NaN).
    bool isVoiceActive = false;
    // Seconds of wall-clock time from the chunk's preparation to the end of
    // the model call.
    double processingTime = 0.0;
    // The state to pass with the next chunk.
    VadState outputState;

    bool operator==(const VadResult&) const = default;
};

} // namespace Murmuro
