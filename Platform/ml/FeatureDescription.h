#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform::ml {

// The kind of value a feature holds. Only multi-arrays carry a shape and an
// element type; the other kinds are declared so that a check can tell a
// model that names a feature but gives it another kind.
enum class FeatureType {
    multiArray,
    int64,
    doubleType,
    string,
    image,
    dictionary,
    sequence,
};

// The sizes one dimension of a flexible multi-array accepts, inclusive; no
// upper bound means any size from the lower one up.
struct SizeRange {
    std::int64_t lowerBound = 0;
    std::optional<std::int64_t> upperBound {};

    bool operator==(const SizeRange&) const = default;
};

// One input or output a model declares: its name, its kind and, for a
// multi-array, its constraint: the default shape (outermost dimension first;
// 0 and -1 may stand for a dimension whose size the model leaves open), the
// element type, and the shapes or per-dimension size ranges a flexible array
// also accepts. Every member has a default so that designated initializers
// may leave any of them out.
struct FeatureDescription {
    std::string name {};
    MultiArray::Shape shape {};
    DataType dataType = DataType::float32;
    FeatureType type = FeatureType::multiArray;
    std::vector<MultiArray::Shape> enumeratedShapes {};
    std::vector<SizeRange> sizeRangeForDimension {};

    bool hasMultiArrayConstraint() const noexcept { return type == FeatureType::multiArray; }

    bool operator==(const FeatureDescription&) const = default;
};

} // namespace Platform::ml
