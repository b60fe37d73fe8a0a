/*
 * Implements the engine's array layout. Strides pad the next-outer dimension to whole tiles, and
 * allocation sizes are rounded to 64 bytes with overflow checks. Storage comes from posix_memalign
 * and is handed to a MultiArray that frees it. Views share a source's storage after a bounds test.
 * createZeroCopyView runs viewFitsSource and then makeView; the optimizer classes call those two
 * steps themselves so they can raise their own error types.
 */
#include "Murmuro/shared/ANEMemoryUtils.h"

#include <cstdlib>
#include <cstring>

namespace Murmuro {

namespace {

using Kind = ANEMemoryUtils::ANEMemoryError::Kind;

// Supplies what() text for each kind. The final return covers a value outside the enumerators.
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::allocationFailed:
        return "ANEMemoryError.allocationFailed";
    case Kind::invalidShape:
        return "ANEMemoryError.invalidShape";
    case Kind::unsupportedDataType:
        return "ANEMemoryError.unsupportedDataType";
    }
    return "ANEMemoryError";
}

// Rounds up to a whole tile: 20 gives 32, 32 stays 32 and 0 stays 0.
std::int64_t paddedExtent(std::int64_t extent)
{
    const std::int64_t tile = ANEMemoryUtils::aneTileSize;
    return extent % tile == 0 ? extent : (extent / tile + 1) * tile;
}

std::size_t checkedProduct(std::size_t a, std::size_t b)
{
    std::size_t result = 0;
    // The builtin reports size_t wraparound, which is raised as allocationFailed instead of
    // yielding a small, wrong size.
    if (__builtin_mul_overflow(a, b, &result)) {
        throw ANEMemoryUtils::ANEMemoryError(Kind::allocationFailed);
    }
    return result;
}

} // namespace

ANEMemoryUtils::ANEMemoryError::ANEMemoryError(Kind kind)
    : std::runtime_error(kindName(kind))
    , kind_(kind)
{
}

ANEMemoryUtils::Shape ANEMemoryUtils::calculateOptimalStrides(const Shape& shape)
{
    // For shape {2, 3, 20}: the innermost stride is 1, the next is 20 padded to 32, and the
    // outermost is 32 × 3 = 96, giving {96, 32, 1}.
    Shape strides(shape.size(), 1);
    if (shape.size() < 2) {
        return strides;
    }
    const std::size_t innermost = shape.size() - 1;
    strides[innermost - 1] = paddedExtent(shape[innermost]);
    // Post-decrement in the condition walks i from innermost - 2 down to 0. For two dimensions the
    // body never runs.
    for (std::size_t i = innermost - 1; i-- > 0;) {
        strides[i] = strides[i + 1] * shape[i + 1];
    }
    return strides;
}

std::size_t ANEMemoryUtils::getElementSize(DataType dataType)
{
    return Platform::ml::elementSize(dataType);
}

std::size_t ANEMemoryUtils::allocationSize(const Shape& shape, DataType dataType)
{
    const Shape strides = calculateOptimalStrides(shape);
    std::size_t elements = 0;
    if (!shape.empty()) {
        // Negative extents never get here: the array constructor refuses them first.
        elements = checkedProduct(static_cast<std::size_t>(strides[0]), static_cast<std::size_t>(shape[0]));
    }
    const std::size_t bytes = checkedProduct(elements, getElementSize(dataType));
    // Empty or zero-extent shapes still get 64 bytes, so the allocation below asks for a nonzero
    // size.
    if (bytes == 0) {
        return aneAlignment;
    }
    const std::size_t granule = aneAlignment;
    // Rounding adds up to 63 bytes, so sizes within that of SIZE_MAX are refused first. For
    // example, 192 float32 elements take 768 bytes, already a multiple of 64.
    if (bytes > SIZE_MAX - granule) {
        throw ANEMemoryError(Kind::allocationFailed);
    }
    return (bytes + granule - 1) / granule * granule;
}

ANEMemoryUtils::MultiArray ANEMemoryUtils::createAlignedArray(const Shape& shape, DataType dataType, bool zeroClear)
{
    const Shape strides = calculateOptimalStrides(shape);
    // Describing the array before allocating lets a malformed shape fail with
    // the constructor's own error instead of as a nonsensical allocation.
    MultiArray probe(nullptr, shape, dataType, strides);
    const std::size_t size = allocationSize(shape, dataType);
    void* storage = nullptr;
    // posix_memalign signals failure by its return value. A zero return with null storage is
    // refused as well.
    if (posix_memalign(&storage, aneAlignment, size) != 0 || storage == nullptr) {
        throw ANEMemoryError(Kind::allocationFailed);
    }
    if (zeroClear) {
        std::memset(storage, 0, size);
    }
    try {
        // The deleter frees with std::free to match posix_memalign. If construction throws, no
        // array owns the block, so the catch frees it before rethrowing.
        return MultiArray(storage, shape, dataType, strides, [](void* p) { std::free(p); });
    } catch (...) {
        std::free(storage);
        throw;
    }
}

bool ANEMemoryUtils::viewFitsSource(
    const MultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides)
{
    // Describing the view at the source's pointer lets the array compute how far the view's
    // strides reach. The constructor throws if the strides do not fit the shape.
    const MultiArray probe(source.dataPointer(), shape, source.dataType(), strides);
    const std::int64_t viewSpan = probe.storageSpan();
    // A source without storage counts as spanning 0, so only a view that spans nothing, at offset
    // 0, fits it.
    const std::int64_t sourceSpan = source.dataPointer() == nullptr ? 0 : source.storageSpan();
    // Written so that no sum can overflow: both spans are non-negative.
    return offset >= 0 && viewSpan <= sourceSpan && offset <= sourceSpan - viewSpan;
}

ANEMemoryUtils::MultiArray ANEMemoryUtils::makeView(
    const MultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides)
{
    // The offset is scaled to bytes: 10 float32 elements move the start 40 bytes.
    auto* start = static_cast<char*>(source.dataPointer())
        + offset * static_cast<std::int64_t>(getElementSize(source.dataType()));
    return MultiArray::viewInto(source, start, shape, strides);
}

ANEMemoryUtils::MultiArray ANEMemoryUtils::createZeroCopyView(
    const MultiArray& source, std::int64_t offset, const Shape& shape, const std::optional<Shape>& strides)
{
    const Shape viewStrides = strides.value_or(calculateOptimalStrides(shape));
    if (!viewFitsSource(source, offset, shape, viewStrides)) {
        throw ANEMemoryError(Kind::invalidShape);
    }
    return makeView(source, offset, shape, viewStrides);
}

void ANEMemoryUtils::prefetchForANE(const MultiArray& array)
{
    static_cast<void>(array.dataPointer());
    static_cast<void>(array.dataType());
    static_cast<void>(array.count());
}

} // namespace Murmuro
