#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace Platform::ml {

// How much of its storage a strided tensor reaches, from the layout a file
// gives it (sizes, strides and offset, in elements), checked step by step:
// a layout whose sum wraps around 64 bits would otherwise seem to lie within
// a few bytes.
class TensorExtent {
public:
    // The bytes from the start of the storage to the end of the last
    // element; nullopt when a step overflows, for a negative size, stride or
    // offset (libtorch makes none), or when the sizes and strides differ in
    // number. A tensor with no elements reaches no bytes.
    static std::optional<std::uint64_t> inBytes(std::span<const std::int64_t> sizes,
        std::span<const std::int64_t> strides, std::int64_t offset, std::uint64_t elementBytes);
};

} // namespace Platform::ml
