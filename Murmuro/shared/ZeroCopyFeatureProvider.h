#pragma once

#include "Platform/ml/FeatureProvider.h"

#include <optional>
#include <set>
#include <string>

namespace Murmuro {

// A model input over a fixed map of feature values. Values are handed out as
// stored, never copied, so prepared arrays and one model's outputs reach the
// next model as they are. Immutable; may be read from any thread.
class ZeroCopyFeatureProvider : public Platform::ml::FeatureProvider {
public:
    explicit ZeroCopyFeatureProvider(Platform::ml::FeatureMap features);

    std::set<std::string> featureNames() const override;
    std::optional<Platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    // A provider whose only feature is `inputName`, holding the very value
    // object `source` gives for `outputName`; no provider when it has none.
    static std::optional<ZeroCopyFeatureProvider> chain(
        const Platform::ml::FeatureProvider& source, const std::string& outputName, const std::string& inputName);

private:
    Platform::ml::FeatureMap features;
};

} // namespace Murmuro
