#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace Murmuro {

// The single-precision strided vector copy behind the joint's step arrays.
// A plain loop: the compiler vectorises the dense case and the strided one
// is a few hundred elements per step, so a BLAS call would not pay.
struct StridedCopy {
    // True when `value` fits the signed 32-bit counts and strides that
    // vector copy interfaces take; the decoder keeps their limits.
    static bool fitsInt32(std::int64_t value)
    {
        return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
    }

    // destination[j * destinationStride] = source[j * sourceStride] for
    // j in 0 ..< count. Both ranges must be valid for those elements. Dense
    // ranges may overlap; a copy onto itself does nothing.
    static void copy(std::int64_t count, const float* source, std::int64_t sourceStride, float* destination,
        std::int64_t destinationStride)
    {
        if (sourceStride == 1 && destinationStride == 1) {
            if (source != destination) {
                std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
            }
            return;
        }
        for (std::int64_t j = 0; j < count; ++j) {
            destination[j * destinationStride] = source[j * sourceStride];
        }
    }
};

} // namespace Murmuro
