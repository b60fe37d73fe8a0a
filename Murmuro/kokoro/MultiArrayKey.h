/*
 * Keys the array pool's idle lists by data type and exact shape, and hashes the key so it can
 * index an unordered_map. Two keys are equal only when the raw type value and every dimension
 * match in order.
 */
#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace Murmuro::KokoroSynthesizer {

// A pool list's key: arrays of one data type and exactly one shape.
struct MultiArrayKey {
    // Stored as the enum's raw value, so comparing and hashing need nothing from DataType itself.
    int dataTypeRawValue = 0;
    std::vector<std::int64_t> shape {};

    MultiArrayKey() = default;
    MultiArrayKey(Platform::ml::DataType dataType, const Platform::ml::MultiArray::Shape& shape)
        : dataTypeRawValue(Platform::ml::rawValue(dataType))
        , shape(shape)
    {
    }

    bool operator==(const MultiArrayKey&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer

template <> struct std::hash<Murmuro::KokoroSynthesizer::MultiArrayKey> {
    std::size_t operator()(const Murmuro::KokoroSynthesizer::MultiArrayKey& key) const noexcept
    {
        std::size_t seed = std::hash<int> {}(key.dataTypeRawValue);
        // Each dimension is folded into the running seed together with shifted copies of the seed
        // so far, which makes the result depend on the order of the dimensions.
        for (const std::int64_t dimension : key.shape) {
            seed ^= std::hash<std::int64_t> {}(dimension) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
