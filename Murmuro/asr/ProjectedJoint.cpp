/*
 * Splits a joint model's evaluation into three calls that share buffers. projectEncoder runs the
 * encoder projection over a whole window and keeps the result. projectDecoder writes the decoder
 * side into an array preset as the output backing. decide copies one frame's projection row into
 * the step array and runs the decision function on both. projectEncoder must run first on each
 * window, because it sets the width, allocates the step and decoder projection arrays and builds
 * the decide input that the other two calls depend on.
 */
#include "Murmuro/asr/ProjectedJoint.h"

#include "Murmuro/shared/ASRError.h"

#include <cstring>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

const std::string kProjectEncoderFunction = "project_encoder";
const std::string kProjectDecoderFunction = "project_decoder";
const std::string kDecideFunction = "decide";
const std::string kEncoderFramesFeature = "encoder_frames";
const std::string kEncoderProjectionFeature = "encoder_projection";
const std::string kJointDecoderStepFeature = "decoder_step";
const std::string kDecoderProjectionFeature = "decoder_projection";
const std::string kEncoderProjectionStepFeature = "encoder_projection_step";

// Packs the window's frames densely into a float32 [1, count, hiddenSize] array, writing frame f
// at offset f * hiddenSize with stride 1; with hiddenSize 1024, frame 2 starts at element 2048.
MultiArray framesOf(const EncoderFrameView& view)
{
    MultiArray frames({ 1, view.count, view.hiddenSize }, DataType::float32);
    auto* data = static_cast<float*>(frames.dataPointer());
    for (std::int64_t frame = 0; frame < view.count; ++frame) {
        view.copyFrame(frame, data + frame * view.hiddenSize, 1);
    }
    return frames;
}

} // namespace

// Returns null rather than throwing, so the caller can use the joint's forward function instead.
std::unique_ptr<ProjectedJoint> ProjectedJoint::make(const Platform::ml::Model& joint)
{
    auto projectEncoder = joint.function(kProjectEncoderFunction);
    auto projectDecoder = joint.function(kProjectDecoderFunction);
    auto decide = joint.function(kDecideFunction);
    if (!projectEncoder || !projectDecoder || !decide) {
        return nullptr;
    }
    return std::unique_ptr<ProjectedJoint>(
        new ProjectedJoint(std::move(projectEncoder), std::move(projectDecoder), std::move(decide)));
}

ProjectedJoint::ProjectedJoint(std::shared_ptr<const Platform::ml::Model> projectEncoder,
    std::shared_ptr<const Platform::ml::Model> projectDecoder, std::shared_ptr<const Platform::ml::Model> decide)
    : projectEncoder_(std::move(projectEncoder))
    , projectDecoder_(std::move(projectDecoder))
    , decide_(std::move(decide))
{
}

void ProjectedJoint::projectEncoder(const EncoderFrameView& view, const Platform::CancellationToken& cancellation)
{
    const DictionaryFeatureProvider input({ { kEncoderFramesFeature, FeatureValue::withMultiArray(framesOf(view)) } });
    const auto result = projectEncoder_->prediction(input, {}, cancellation);
    const auto projection = result->featureValue(kEncoderProjectionFeature);
    // A missing output becomes a null array, so the one check below rejects it along with a wrong
    // type, layout or shape.
    const MultiArray array = projection ? projection->multiArrayValue() : MultiArray();
    const auto& shape = array.shape();
    if (array.isNull() || array.dataType() != DataType::float32 || !array.isDense() || shape.size() != 3
        || shape[0] != 1 || shape[1] != view.count || shape[2] < 1) {
        throw ASRError::processingFailed("Joint encoder projection returned unexpected tensor shapes");
    }
    // The projection is kept whole; decide later reads one row of it, which relies on the dense
    // layout checked above.
    encoderProjection_ = array;
    width_ = shape[2];
    encoderProjectionStep_ = MultiArray({ 1, 1, width_ }, DataType::float32);
    const MultiArray decoderProjection({ 1, 1, width_ }, DataType::float32);
    // project_decoder writes into decoderProjection, and decide's input is built over the same
    // array, so projectDecoder's output reaches decide without a copy.
    decoderOptions_.outputBackings = { { kDecoderProjectionFeature, decoderProjection } };
    decideInput_ = std::make_unique<DictionaryFeatureProvider>(Platform::ml::FeatureMap {
        { kEncoderProjectionStepFeature, FeatureValue::withMultiArray(encoderProjectionStep_) },
        { kDecoderProjectionFeature, FeatureValue::withMultiArray(decoderProjection) },
    });
}

void ProjectedJoint::projectDecoder(const MultiArray& decoderStep, const Platform::CancellationToken& cancellation)
{
    const DictionaryFeatureProvider input({ { kJointDecoderStepFeature, FeatureValue::withMultiArray(decoderStep) } });
    projectDecoder_->prediction(input, decoderOptions_, cancellation);
}

std::shared_ptr<Platform::ml::FeatureProvider> ProjectedJoint::decide(
    std::int64_t frame, const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& cancellation)
{
    // The row offset is in floats: with width 640, frame 3 starts at element 1920. The frame's
    // range is checked by the caller, not here.
    const auto* row = static_cast<const float*>(encoderProjection_.dataPointer()) + frame * width_;
    std::memcpy(encoderProjectionStep_.dataPointer(), row, static_cast<std::size_t>(width_) * sizeof(float));
    return decide_->prediction(*decideInput_, options, cancellation);
}

} // namespace Murmuro
