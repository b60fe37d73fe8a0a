#pragma once

#include "Platform/ml/FeatureValue.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace Platform::ml {

using FeatureMap = std::map<std::string, FeatureValue>;

// Anything that names its features and hands out a value for each name: the
// inputs of a prediction and the outputs it returns.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    virtual std::optional<FeatureValue> featureValue(const std::string& name) const = 0;
};

// A provider over a fixed map; what a prediction returns.
class DictionaryFeatureProvider : public FeatureProvider {
public:
    explicit DictionaryFeatureProvider(FeatureMap features)
        : features_(std::move(features))
    {
    }

    std::set<std::string> featureNames() const override
    {
        std::set<std::string> names;
        for (const auto& [name, value] : features_) {
            names.insert(name);
        }
        return names;
    }

    std::optional<FeatureValue> featureValue(const std::string& name) const override
    {
        const auto it = features_.find(name);
        if (it == features_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    const FeatureMap& features() const noexcept { return features_; }

private:
    FeatureMap features_;
};

} // namespace Platform::ml
