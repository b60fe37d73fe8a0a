#pragma once

#include "Murmuro/asr/TdtHypothesis.h"

namespace Murmuro {

// What one pass of the window pipeline hands back: the decode of the window
// and the number of valid encoder frames (80 ms each) the encoder produced.
struct WindowInferenceResult {
    TdtHypothesis hypothesis;
    int encoderSequenceLength = 0;
};

} // namespace Murmuro
