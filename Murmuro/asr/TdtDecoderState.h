#pragma once

#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/MultiArray.h"

#include <optional>

namespace Murmuro {

// The transducer decoder state one audio stream carries from window to window.
//
// The two recurrent arrays are handles: copying a state copies the handles,
// not the contents, and the decoder writes new values into them in place, so
// every copy of a state sees those writes. One state must not be used by two
// decodes at the same time.
struct TdtDecoderState {
    // LSTM hidden and cell state, float32 [2, 1, 640] (layers, batch, units).
    Platform::ml::MultiArray hiddenState;
    Platform::ml::MultiArray cellState;
    // The last token emitted on this stream: the next label.
    std::optional<int> lastToken;
    // The decoder output for `lastToken`; when present, the next joint
    // evaluation uses it without running the decoder model.
    std::optional<Platform::ml::MultiArray> predictorOutput;
    // Frames the previous window's decoding ran past that window's effective
    // end; moves the start frame of the next window.
    std::optional<int> timeJump;

    // A fresh state: zeroed Neural Engine-aligned arrays and nothing else.
    // Rethrows the array creation failure.
    TdtDecoderState();

    // As the constructor; a failure is logged as a fault ("Failed to allocate
    // decoder state: ...") and rethrown, never ends the process.
    static TdtDecoderState make();

    // Zeroes both arrays in place (the same array objects) and clears
    // lastToken, predictorOutput and timeJump.
    void reset();

    // Takes "h_out" and "c_out" of a decoder model result as the new arrays;
    // a missing one leaves its field as it was.
    void update(const Platform::ml::FeatureProvider& decoderResult);

    // True when the next decode must prime: neither a last token nor its
    // decoder output is carried.
    bool isFresh() const noexcept { return !lastToken && !predictorOutput; }
};

} // namespace Murmuro
