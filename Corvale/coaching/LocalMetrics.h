#pragma once

#include "Corvale/coaching/SpeechMetrics.h"
#include "Corvale/model/SpeechTurn.h"

namespace Corvale {

// Counts a turn's words, filler phrases and hedging phrases and its speaking
// pace. Pure and deterministic; safe to call from any thread.
class LocalMetrics {
public:
    LocalMetrics() = delete;

    // Reads the turn's text (unredacted), its duration and its word count.
    // A phrase counts only where no ASCII letter touches it on either side;
    // "kind of" counts both as a filler and as a hedge. The pace assumes at
    // least 0.6 seconds of speech, so a zero or negative duration still gives
    // a finite rate.
    static SpeechMetrics analyze(const SpeechTurn& turn);
};

} // namespace Corvale
