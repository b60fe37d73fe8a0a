/*
 * Serves model inputs from a FeatureMap that the provider owns. chain builds a one-feature map
 * that stores the source's value for outputName under inputName, or builds nothing when the source
 * lacks that output.
 */
#include "Murmuro/shared/ZeroCopyFeatureProvider.h"

namespace Murmuro {

ZeroCopyFeatureProvider::ZeroCopyFeatureProvider(Platform::ml::FeatureMap features)
    : features(std::move(features))
{
}

std::set<std::string> ZeroCopyFeatureProvider::featureNames() const
{
    // Names come back sorted, as std::set orders them.
    std::set<std::string> names;
    for (const auto& entry : features) {
        names.insert(entry.first);
    }
    return names;
}

std::optional<Platform::ml::FeatureValue> ZeroCopyFeatureProvider::featureValue(const std::string& name) const
{
    const auto it = features.find(name);
    if (it == features.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(
    const Platform::ml::FeatureProvider& source, const std::string& outputName, const std::string& inputName)
{
    auto value = source.featureValue(outputName);
    // A missing output yields no provider rather than an empty one.
    if (!value) {
        return std::nullopt;
    }
    return ZeroCopyFeatureProvider(Platform::ml::FeatureMap { { inputName, std::move(*value) } });
}

} // namespace Murmuro
