#pragma once

#include "Murmuro/asr/EncoderFrameView.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <memory>

namespace Murmuro {

// The joint taken apart where its model allows it, so that a joint step reads
// only the output layer's weights: the encoder side is applied to all frames
// of a window at once, the decoder side once per decoder output.
//
// A joint model offers this with three functions beside forward:
// - "project_encoder": {"encoder_frames": float32 [1, T, 1024]} ->
//   {"encoder_projection": [1, T, P]};
// - "project_decoder": {"decoder_step": the joint's decoder step} ->
//   {"decoder_projection": P elements};
// - "decide": {"encoder_projection_step": [1, 1, P], "decoder_projection":
//   [1, 1, P]} -> the three outputs of forward.
// decide on the two projections of a frame and a decoder output must give
// what forward gives on the frame and the output.
class ProjectedJoint {
public:
    // Null when the joint lacks any of the three functions.
    static std::unique_ptr<ProjectedJoint> make(const Platform::ml::Model& joint);

    // Projects frames 0 ..< view.count. Throws ASRError::processingFailed when
    // the projection is not float32 [1, view.count, P]; model errors propagate.
    void projectEncoder(const EncoderFrameView& view, const Platform::CancellationToken& cancellation);

    // Projects the decoder output now in the joint's decoder step. A
    // projection that does not hold P values is a model error.
    void projectDecoder(const Platform::ml::MultiArray& decoderStep, const Platform::CancellationToken& cancellation);

    // The joint's decision for frame `frame` (below the projected count) and
    // the last projected decoder output.
    std::shared_ptr<Platform::ml::FeatureProvider> decide(std::int64_t frame,
        const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& cancellation);

private:
    ProjectedJoint(std::shared_ptr<const Platform::ml::Model> projectEncoder,
        std::shared_ptr<const Platform::ml::Model> projectDecoder, std::shared_ptr<const Platform::ml::Model> decide);

    std::shared_ptr<const Platform::ml::Model> projectEncoder_;
    std::shared_ptr<const Platform::ml::Model> projectDecoder_;
    std::shared_ptr<const Platform::ml::Model> decide_;
    Platform::ml::MultiArray encoderProjection_;
    std::int64_t width_ = 0;
    Platform::ml::MultiArray encoderProjectionStep_;
    Platform::ml::PredictionOptions decoderOptions_;
    std::unique_ptr<Platform::ml::DictionaryFeatureProvider> decideInput_;
};

} // namespace Murmuro
