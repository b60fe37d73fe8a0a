#pragma once

#include "Platform/ml/FeatureDescription.h"

#include <map>
#include <string>

namespace Platform::ml {

// What a model declares about itself. An empty description means the model
// declares nothing, and every input given to a prediction is passed on.
struct ModelDescription {
    std::map<std::string, FeatureDescription> inputDescriptionsByName;

    bool operator==(const ModelDescription&) const = default;
};

} // namespace Platform::ml
