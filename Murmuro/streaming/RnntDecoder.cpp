/*
 * Runs greedy transducer decoding frame by frame: each encoder frame is copied into its own [1, H,
 * 1] array, the prediction network runs on the last emitted token and the held LSTM state, and the
 * joint network returns one token id. A non-blank token is appended, and the h_out and c_out of
 * its decoder run become the new state. A blank moves on to the next frame, and an
 * end-of-utterance token ends the call. The static helpers only shape inputs and outputs and touch
 * no member state.
 */
#include "Murmuro/streaming/RnntDecoder.h"

#include "Murmuro/shared/ASRError.h"

#include <algorithm>
#include <cmath>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// [layers, 1, hiddenSize], here [1, 1, 640], shared by h and c.
const MultiArray::Shape kStateShape { RnntDecoder::layers, 1, RnntDecoder::hiddenSize };

// A missing feature and one without a multi-array both become processingFailed, naming the model
// and the output.
MultiArray requiredOutput(const FeatureProvider& outputs, const std::string& name, const char* model)
{
    const auto value = outputs.featureValue(name);
    if (!value || value->multiArrayValue().isNull()) {
        throw ASRError::processingFailed(std::string("Missing ") + model + " output '" + name + "'");
    }
    return value->multiArrayValue();
}

// Writes element 0 only; callers pass single-element shapes.
MultiArray int32Scalar(const MultiArray::Shape& shape, int value)
{
    MultiArray array(shape, DataType::int32);
    array.setValue(0, value);
    return array;
}

} // namespace

RnntDecoder::RnntDecoder(
    std::shared_ptr<const Platform::ml::Model> decoderModel, std::shared_ptr<const Platform::ml::Model> jointModel)
    : decoderModel_(std::move(decoderModel))
    , jointModel_(std::move(jointModel))
    , hState_(kStateShape, DataType::float32)
    , cState_(kStateShape, DataType::float32)
{
    // The initialisers give arrays of the right shape; resetState sets the blank token and fresh
    // state together.
    resetState();
}

void RnntDecoder::resetState()
{
    // Fresh arrays: the ones held may be a decoder run's outputs.
    hState_ = MultiArray(kStateShape, DataType::float32);
    cState_ = MultiArray(kStateShape, DataType::float32);
    lastToken_ = blankId;
}

DecodeResult RnntDecoder::decodeWithEOU(
    const MultiArray& encoderOutput, int /*timeOffset*/, int skipFrames, std::optional<int> validOutLen)
{
    if (encoderOutput.shape().size() != 3) {
        throw ASRError::processingFailed(
            "Encoder output has shape " + encoderOutput.shapeString() + ", expected [1, H, T]");
    }
    const std::int64_t hidden = encoderOutput.shape()[1];
    const std::int64_t frames = encoderOutput.shape()[2];
    // A negative validOutLen makes `end` negative, so no frame is decoded; one past T is clamped
    // to T.
    const std::int64_t end = validOutLen ? std::min<std::int64_t>(frames, *validOutLen) : frames;
    DecodeResult result;
    for (std::int64_t t = std::max(skipFrames, 0); t < end; ++t) {
        const FeatureValue encoderStep = FeatureValue::withMultiArray(extractEncoderStep(encoderOutput, t, hidden));
        // After two non-blank tokens the loop moves to the next frame even without a blank.
        for (int symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
            // The decoder runs again for each symbol because its input is the token just emitted
            // and the state that token produced.
            const auto decoderOutputs = decoderModel_->prediction(
                Platform::ml::DictionaryFeatureProvider(prepareDecoderInput(lastToken_, hState_, cState_)));
            const MultiArray decoderStep = sliceDecoderStep(requiredOutput(*decoderOutputs, "decoder", "decoder"));
            const auto jointOutputs = jointModel_->prediction(Platform::ml::DictionaryFeatureProvider(FeatureMap {
                { "encoder_step", encoderStep },
                { "decoder_step", FeatureValue::withMultiArray(decoderStep) },
            }));
            const MultiArray tokenIds = requiredOutput(*jointOutputs, "token_id", "joint");
            if (tokenIds.count() < 1) {
                throw ASRError::processingFailed("Joint output 'token_id' is empty");
            }
            // Rounding maps a floating-point id such as 1023.9999 to 1024.
            const auto token = static_cast<int>(std::lround(tokenIds.value(0)));
            // Returns before lastToken_ and the state change, so the next call resumes from the
            // last non-blank token.
            if (token == eouId) {
                result.eouDetected = true;
                return result;
            }
            // A blank discards this decoder run's outputs; the state stays at the last emitted
            // token.
            if (token == blankId) {
                break;
            }
            result.tokenIds.push_back(token);
            lastToken_ = token;
            hState_ = requiredOutput(*decoderOutputs, "h_out", "decoder");
            cState_ = requiredOutput(*decoderOutputs, "c_out", "decoder");
        }
    }
    return result;
}

std::vector<int> RnntDecoder::decode(
    const MultiArray& encoderOutput, int timeOffset, int skipFrames, std::optional<int> validOutLen)
{
    // Same decoding and the same state changes; only the end-of-utterance flag is dropped.
    return decodeWithEOU(encoderOutput, timeOffset, skipFrames, validOutLen).tokenIds;
}

MultiArray RnntDecoder::extractEncoderStep(
    const MultiArray& encoderOutput, std::int64_t timeIndex, std::int64_t hiddenDim)
{
    MultiArray step({ 1, hiddenDim, 1 }, DataType::float32);
    auto* destination = static_cast<float*>(step.dataPointer());
    const auto& strides = encoderOutput.strides();
    // The float32 path reads through the strides, and batch index 0 adds no term: a contiguous [1,
    // 640, T] has strides [640T, T, 1], so unit i of frame t sits at t + i*T.
    if (encoderOutput.dataType() == DataType::float32) {
        const auto* source = static_cast<const float*>(encoderOutput.dataPointer());
        for (std::int64_t i = 0; i < hiddenDim; ++i) {
            destination[i] = source[timeIndex * strides[2] + i * strides[1]];
        }
        return step;
    }
    // Other element types go through value(), converted to float.
    for (std::int64_t i = 0; i < hiddenDim; ++i) {
        destination[i] = static_cast<float>(encoderOutput.value({ 0, i, timeIndex }));
    }
    return step;
}

FeatureMap RnntDecoder::prepareDecoderInput(int lastToken, const MultiArray& h, const MultiArray& c)
{
    return {
        { "targets", FeatureValue::withMultiArray(int32Scalar({ 1, 1 }, lastToken)) },
        { "target_length", FeatureValue::withMultiArray(int32Scalar({ 1 }, 1)) },
        { "h_in", FeatureValue::withMultiArray(h) },
        { "c_in", FeatureValue::withMultiArray(c) },
    };
}

MultiArray RnntDecoder::sliceDecoderStep(const MultiArray& decoderOutput)
{
    const auto& shape = decoderOutput.shape();
    // Any rank other than 3, or a single step, passes through unchanged.
    if (shape.size() != 3 || shape[2] <= 1) {
        return decoderOutput;
    }
    const std::int64_t channels = shape[1];
    MultiArray step({ 1, channels, 1 }, DataType::float32);
    for (std::int64_t i = 0; i < channels; ++i) {
        // Copies step U - 1: for [1, 640, 3] that is index 2. The result is float32 whatever the
        // input type.
        step.setValue(i, decoderOutput.value({ 0, i, shape[2] - 1 }));
    }
    return step;
}

} // namespace Murmuro
