/*
 * Serves the two joint step arrays under fixed names, wrapping each one once at construction so
 * every lookup returns the same feature value.
 */
#include "Murmuro/asr/ReusableJointInput.h"

namespace Murmuro {

namespace {

const std::string kEncoderStep = "encoder_step";
const std::string kDecoderStep = "decoder_step";

} // namespace

ReusableJointInput::ReusableJointInput(Platform::ml::MultiArray encoderStep, Platform::ml::MultiArray decoderStep)
    : encoderStep_(Platform::ml::FeatureValue::withMultiArray(std::move(encoderStep)))
    , decoderStep_(Platform::ml::FeatureValue::withMultiArray(std::move(decoderStep)))
{
}

std::set<std::string> ReusableJointInput::featureNames() const
{
    return { kEncoderStep, kDecoderStep };
}

// Any other name yields no value rather than an error.
std::optional<Platform::ml::FeatureValue> ReusableJointInput::featureValue(const std::string& name) const
{
    if (name == kEncoderStep) {
        return encoderStep_;
    }
    if (name == kDecoderStep) {
        return decoderStep_;
    }
    return std::nullopt;
}

} // namespace Murmuro
