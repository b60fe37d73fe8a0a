#pragma once

#include "Murmuro/asr/TdtDecoderState.h"

#include <optional>
#include <vector>

namespace Murmuro {

// The result of one decode. ySequence, timestamps and tokenConfidences always
// have the same length.
struct TdtHypothesis {
    // Sum of the confidences of the emitted tokens.
    float score = 0;
    // Emitted token ids, in emission order.
    std::vector<int> ySequence;
    // The state the decode worked on: a copy of the caller's state taken at
    // the start (after priming: without lastToken and predictorOutput); its
    // arrays are the ones the decoder steps wrote.
    std::optional<TdtDecoderState> decState;
    // Encoder frame of each token plus the window's global frame offset.
    std::vector<int> timestamps;
    // Always empty: readers treat an empty list as "no durations".
    std::vector<int> tokenDurations;
    // Confidence of each token, between 0 and 1.
    std::vector<float> tokenConfidences;
    // The state's lastToken at the start, then each emitted token in turn.
    std::optional<int> lastToken;

    // An empty hypothesis over a copy of `state`.
    static TdtHypothesis empty(const TdtDecoderState& state)
    {
        TdtHypothesis hypothesis;
        hypothesis.decState = state;
        return hypothesis;
    }
};

} // namespace Murmuro
