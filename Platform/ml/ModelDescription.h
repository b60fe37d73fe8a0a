#pragma once

#include "Platform/ml/FeatureDescription.h"

#include <map>
#include <string>

namespace Platform::ml {

// What a model declares about itself. Without declared inputs every input
// given to a prediction is passed on. Declared outputs are information for
// callers; a prediction returns what the model computes either way.
struct ModelDescription {
    std::map<std::string, FeatureDescription> inputDescriptionsByName;
    std::map<std::string, FeatureDescription> outputDescriptionsByName {};

    bool operator==(const ModelDescription&) const = default;
};

} // namespace Platform::ml
