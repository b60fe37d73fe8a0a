#pragma once

#include "Murmuro/asr/ASRConfig.h"
#include "Murmuro/asr/TdtDecoderState.h"
#include "Murmuro/asr/TdtHypothesis.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/MultiArray.h"

namespace Murmuro {

// Greedy decoding of the token-and-duration transducer over one window of
// encoder frames (80 ms each).
//
// The decoder value holds only its settings and keeps no state between
// decodes: per-window working arrays are created by each decode, and the
// stream's state lives in the caller's TdtDecoderState. Several decodes may
// run at once on one decoder value and on shared models, but never on the
// same state.
class TdtDecoderV3 {
public:
    // Only config.tdtConfig is read.
    explicit TdtDecoderV3(ASRConfig config);

    const ASRConfig& config() const noexcept { return config_; }

    // Decodes one window.
    //
    // encoderOutput: the encoder's "encoder" output, float32 [1, 1024, T] or
    // [1, T, 1024]. encoderSequenceLength: its valid frames. actualAudioFrames:
    // frames holding real audio. contextFrameAdjustment: frames added to a
    // carried time jump, or the start frame when none is carried. isLastChunk:
    // the window ends the stream (flush the end frames, clear the time jump).
    // globalFrameOffset: added to every timestamp.
    //
    // Reads and hands back `decoderState` (its arrays are written in place by
    // the decoder model through output backings). Throws ASRError for malformed
    // model outputs, rethrows model and array errors, and throws
    // Platform::CancellationError at the top of every main-loop pass, every
    // blank-skipping pass and every flush step once `cancellation` is
    // cancelled. On any failure `decoderState` is left exactly as it was passed
    // in, array contents included, so a stream can carry on or be reset.
    TdtHypothesis decodeWithTimings(const Platform::ml::MultiArray& encoderOutput, int encoderSequenceLength,
        int actualAudioFrames, const Platform::ml::Model& decoderModel, const Platform::ml::Model& jointModel,
        TdtDecoderState& decoderState, int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
        const Platform::CancellationToken& cancellation = {}) const;

    // Copies a decoder output (float32, rank 3, batch 1, one axis of 640 and
    // one of 1, any strides) into the joint's decoder step, a float32
    // [1, 640, 1] array. Throws ASRError::processingFailed when either does
    // not fit; nothing is written then.
    static void populatePreparedDecoderProjection(
        const Platform::ml::MultiArray& projection, Platform::ml::MultiArray& destination);

private:
    ASRConfig config_;
};

} // namespace Murmuro
