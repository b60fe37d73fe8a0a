#pragma once

#include <cstddef>
#include <string>

namespace Platform::ml {

// Element types of a model array. The raw values follow the platform's
// numbering so that they hash and compare like it.
enum class DataType {
    float16 = 0x10000 | 16,
    float32 = 0x10000 | 32,
    float64 = 0x10000 | 64,
    int32 = 0x20000 | 32,
};

inline int rawValue(DataType type)
{
    return static_cast<int>(type);
}

// Bytes per element: float16 2, float64 8, everything else 4.
inline std::size_t elementSize(DataType type)
{
    switch (type) {
    case DataType::float16:
        return 2;
    case DataType::float64:
        return 8;
    default:
        return 4;
    }
}

inline std::string dataTypeName(DataType type)
{
    switch (type) {
    case DataType::float16:
        return "Float16";
    case DataType::float32:
        return "Float32";
    case DataType::float64:
        return "Float64";
    case DataType::int32:
        return "Int32";
    }
    return "Unknown";
}

} // namespace Platform::ml
