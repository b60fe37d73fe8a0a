/*
 * Gathers or scatters a strided array through one recursive walk, eachRun, which descends the
 * outer dimensions and hands out contiguous runs of the innermost one. toDense copies each run to
 * the next place in a packed buffer; fromDense fills each run from the next bytes of one. Both
 * walk the same row-major order, so a round trip restores the same bytes.
 */
#include "Platform/ml/StridedCopy.h"

#include <cstddef>
#include <cstring>

namespace Platform::ml {

namespace {

// Walks `array`'s elements in row-major order, handing `copy` each run of
// elements that lie next to each other: (its first byte in the array, the
// run's bytes).
template <typename Copy> void eachRun(const MultiArray& array, std::size_t dimension, std::byte* at, const Copy& copy)
{
    const auto& shape = array.shape();
    const std::size_t size = elementSize(array.dataType());
    // A shape with no dimensions is one element; the last dimension is one memcpy when its stride
    // is 1, else one per element. Example: float32 shape [2, 3], strides [4, 1] gives two 12-byte
    // runs, at bytes 0 and 16.
    if (dimension + 1 >= shape.size()) {
        const std::int64_t count = shape.empty() ? 1 : shape.back();
        const std::int64_t stride = shape.empty() ? 1 : array.strides().back();
        if (stride == 1) {
            copy(at, static_cast<std::size_t>(count) * size);
            return;
        }
        for (std::int64_t i = 0; i < count; ++i) {
            copy(at + i * stride * static_cast<std::int64_t>(size), size);
        }
        return;
    }
    for (std::int64_t i = 0; i < shape[dimension]; ++i) {
        eachRun(array, dimension + 1, at + i * array.strides()[dimension] * static_cast<std::int64_t>(size), copy);
    }
}

} // namespace

void StridedCopy::toDense(const MultiArray& source, void* destination)
{
    // With a zero dimension nothing is copied and the data pointer is never read.
    if (source.count() == 0) {
        return;
    }
    auto* to = static_cast<std::byte*>(destination);
    eachRun(source, 0, static_cast<std::byte*>(source.dataPointer()), [&](const std::byte* run, std::size_t bytes) {
        std::memcpy(to, run, bytes);
        to += bytes;
    });
}

void StridedCopy::fromDense(const void* source, const MultiArray& destination)
{
    if (destination.count() == 0) {
        return;
    }
    const auto* from = static_cast<const std::byte*>(source);
    eachRun(destination, 0, static_cast<std::byte*>(destination.dataPointer()), [&](std::byte* run, std::size_t bytes) {
        std::memcpy(run, from, bytes);
        from += bytes;
    });
}

} // namespace Platform::ml
