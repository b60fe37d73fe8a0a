/*
 * Computes how far into its storage a strided tensor's layout reaches, in bytes, checking every
 * product and sum for 64-bit signed overflow so that a wrapped result cannot pass for a small one.
 */
#include "Platform/ml/host/TensorExtent.h"

#include <algorithm>

namespace Platform::ml {

std::optional<std::uint64_t> TensorExtent::inBytes(std::span<const std::int64_t> sizes,
    std::span<const std::int64_t> strides, std::int64_t offset, std::uint64_t elementBytes)
{
    if (offset < 0 || sizes.size() != strides.size()
        || std::any_of(sizes.begin(), sizes.end(), [](auto size) { return size < 0; })) {
        return std::nullopt;
    }
    if (std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        return 0;
    }
    // The last element's index is the offset plus (size - 1) × stride for each dimension: sizes
    // {2, 3}, strides {3, 1} and offset 4 give 4 + 3 + 2 = 9, so 10 elements of 4 bytes reach 40
    // bytes.
    std::int64_t last = offset;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::int64_t reach = 0;
        if (strides[i] < 0 || __builtin_mul_overflow(sizes[i] - 1, strides[i], &reach)
            || __builtin_add_overflow(last, reach, &last)) {
            return std::nullopt;
        }
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(last) + 1, elementBytes, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace Platform::ml
