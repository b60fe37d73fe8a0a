#pragma once

#include "Platform/ml/FeatureProvider.h"

namespace Murmuro {

// The joint model's input for every step of one decode: "encoder_step" and
// "decoder_step" over two fixed arrays whose contents change between calls.
// Handing out the same feature values each time keeps a joint step free of
// allocation.
class ReusableJointInput final : public Platform::ml::FeatureProvider {
public:
    ReusableJointInput(Platform::ml::MultiArray encoderStep, Platform::ml::MultiArray decoderStep);

    std::set<std::string> featureNames() const override;
    std::optional<Platform::ml::FeatureValue> featureValue(const std::string& name) const override;

private:
    Platform::ml::FeatureValue encoderStep_;
    Platform::ml::FeatureValue decoderStep_;
};

} // namespace Murmuro
