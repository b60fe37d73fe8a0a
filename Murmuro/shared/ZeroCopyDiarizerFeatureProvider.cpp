/*
 * Serves model inputs from a FeatureMap that the provider owns: featureNames lists its keys, and
 * featureValue looks one up or reports it absent. chain takes one output of another provider and
 * places it in a new map under the next model's input name, alongside any extra features.
 * batchProvider builds one provider for each waveform and mask pair. No state changes after
 * construction.
 */
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>

namespace Murmuro {

using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;

ZeroCopyDiarizerFeatureProvider::ZeroCopyDiarizerFeatureProvider(FeatureMap features)
    : features(std::move(features))
{
}

std::set<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const
{
    std::set<std::string> names;
    // The set returns names in sorted order, whatever order the map iterates in.
    for (const auto& entry : features) {
        names.insert(entry.first);
    }
    return names;
}

std::optional<FeatureValue> ZeroCopyDiarizerFeatureProvider::featureValue(const std::string& name) const
{
    const auto it = features.find(name);
    if (it == features.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const Platform::ml::FeatureProvider& source, const std::string& outputName, const std::string& inputName,
    FeatureMap additionalFeatures)
{
    auto value = source.featureValue(outputName);
    if (!value) {
        return std::nullopt;
    }
    // insert_or_assign lets the chained value replace an entry of the same name already in
    // additionalFeatures.
    additionalFeatures.insert_or_assign(inputName, std::move(*value));
    return ZeroCopyDiarizerFeatureProvider(std::move(additionalFeatures));
}

std::vector<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::batchProvider(
    const std::vector<Platform::ml::MultiArray>& waveforms, const std::vector<Platform::ml::MultiArray>& masks)
{
    // Entries beyond the shorter list are ignored: 3 waveforms and 2 masks give 2 providers.
    const std::size_t pairs = std::min(waveforms.size(), masks.size());
    std::vector<ZeroCopyDiarizerFeatureProvider> providers;
    providers.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        providers.emplace_back(FeatureMap {
            { "waveform", FeatureValue::withMultiArray(waveforms[i]) },
            { "mask", FeatureValue::withMultiArray(masks[i]) },
        });
    }
    return providers;
}

} // namespace Murmuro
