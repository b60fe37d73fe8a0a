#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <string>

namespace Platform::ml {

// One input a model declares: its name, its multi-array shape (outermost
// dimension first; -1 is a dynamic dimension that takes any size) and its
// element type. Every member has a default so that designated initializers
// may leave any of them out.
struct FeatureDescription {
    std::string name {};
    MultiArray::Shape shape {};
    DataType dataType = DataType::float32;

    bool operator==(const FeatureDescription&) const = default;
};

} // namespace Platform::ml
