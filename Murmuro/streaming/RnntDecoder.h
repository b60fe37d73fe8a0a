#pragma once

#include "Murmuro/streaming/DecodeResult.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/MultiArray.h"

#include <memory>
#include <optional>
#include <vector>

namespace Murmuro {

// Greedy RNN-transducer decoding with an end-of-utterance token, over an LSTM
// prediction network ("decoder": "targets", "target_length", "h_in", "c_in"
// in; "decoder" [1, C, U], "h_out", "c_out" out) and a joint network that
// picks the token itself ("encoder_step" [1, H, 1], "decoder_step" [1, C, 1]
// in; "token_id" out). The LSTM state and the last emitted token carry over
// from call to call, so consecutive chunks continue one hypothesis.
//
// One caller at a time: every decoding call writes the state.
class RnntDecoder {
public:
    static constexpr int blankId = 1026;
    static constexpr int eouId = 1024;
    static constexpr int maxSymbolsPerStep = 2;
    static constexpr int hiddenSize = 640;
    static constexpr int layers = 1;

    RnntDecoder(
        std::shared_ptr<const Platform::ml::Model> decoderModel, std::shared_ptr<const Platform::ml::Model> jointModel);

    // Zero LSTM state, last token blank.
    void resetState();

    // Decodes frames skipFrames ..< min(T, validOutLen) of an encoder output
    // [1, H, T] (any strides), at most two tokens a frame, and stops at the
    // first end-of-utterance token, which changes no state. `timeOffset` has
    // no effect. Throws the models' errors, and ASRError::processingFailed for
    // an encoder output that is not rank 3 or a model output that is missing;
    // state written for tokens emitted before a failure stays.
    DecodeResult decodeWithEOU(
        const Platform::ml::MultiArray& encoderOutput, int timeOffset, int skipFrames, std::optional<int> validOutLen);
    std::vector<int> decode(
        const Platform::ml::MultiArray& encoderOutput, int timeOffset, int skipFrames, std::optional<int> validOutLen);

    const Platform::ml::MultiArray& hState() const noexcept { return hState_; }
    const Platform::ml::MultiArray& cState() const noexcept { return cState_; }
    int lastToken() const noexcept { return lastToken_; }

private:
    // Frame t of the encoder output as a new [1, H, 1] array.
    static Platform::ml::MultiArray extractEncoderStep(
        const Platform::ml::MultiArray& encoderOutput, std::int64_t timeIndex, std::int64_t hiddenDim);
    static Platform::ml::FeatureMap prepareDecoderInput(
        int lastToken, const Platform::ml::MultiArray& h, const Platform::ml::MultiArray& c);
    // The last step of a [1, C, U] output with U > 1; the output itself
    // otherwise.
    static Platform::ml::MultiArray sliceDecoderStep(const Platform::ml::MultiArray& decoderOutput);

    std::shared_ptr<const Platform::ml::Model> decoderModel_;
    std::shared_ptr<const Platform::ml::Model> jointModel_;
    Platform::ml::MultiArray hState_;
    Platform::ml::MultiArray cState_;
    int lastToken_ = blankId;
};

} // namespace Murmuro
