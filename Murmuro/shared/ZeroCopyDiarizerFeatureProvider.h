#pragma once

#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/MultiArray.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro {

// The diarizers' model input over a fixed map of feature values, handed out
// as stored, never copied. Immutable; may be read from any thread, but the
// arrays inside are shared with whoever made them and must not change while
// a model reads them.
class ZeroCopyDiarizerFeatureProvider : public Platform::ml::FeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(Platform::ml::FeatureMap features);

    std::set<std::string> featureNames() const override;
    std::optional<Platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    // `additionalFeatures` with `inputName` set to the very value object
    // `source` gives for `outputName` (replacing a further feature of that
    // name); no provider when the source has no such value.
    static std::optional<ZeroCopyDiarizerFeatureProvider> chain(const Platform::ml::FeatureProvider& source,
        const std::string& outputName, const std::string& inputName, Platform::ml::FeatureMap additionalFeatures = {});

    // One provider per waveform/mask pair, features "waveform" and "mask",
    // for as many pairs as the shorter list has.
    static std::vector<ZeroCopyDiarizerFeatureProvider> batchProvider(
        const std::vector<Platform::ml::MultiArray>& waveforms, const std::vector<Platform::ml::MultiArray>& masks);

private:
    Platform::ml::FeatureMap features;
};

} // namespace Murmuro
