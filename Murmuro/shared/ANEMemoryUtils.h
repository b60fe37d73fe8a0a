#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace Murmuro {

// The core of the engine's Neural Engine array layout: storage starts on a
// 64-byte boundary and the innermost stride is padded to whole tiles of 16
// elements. Stateless; every operation may be called from any thread.
//
// Shapes, strides and offsets count elements, outermost dimension first.
class ANEMemoryUtils {
public:
    using MultiArray = Platform::ml::MultiArray;
    using Shape = MultiArray::Shape;
    using DataType = Platform::ml::DataType;

    static constexpr std::int64_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;

    class ANEMemoryError : public std::runtime_error {
    public:
        enum class Kind {
            allocationFailed,
            invalidShape,
            unsupportedDataType,
        };

        explicit ANEMemoryError(Kind kind);

        Kind kind() const noexcept { return kind_; }
        bool operator==(const ANEMemoryError& other) const noexcept { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    ANEMemoryUtils() = delete;

    // Innermost stride 1; the next-outer stride is the innermost extent
    // rounded up to a multiple of 16; further strides multiply by the
    // unpadded extents. One-dimensional shapes are never padded.
    static Shape calculateOptimalStrides(const Shape& shape);

    // A new array owning 64-byte-aligned storage with the optimal strides.
    // Without `zeroClear` the contents are undefined. Throws ANEMemoryError
    // (allocationFailed) when the storage cannot be had, and passes on the
    // array constructor's PlatformError for a malformed shape.
    static MultiArray createAlignedArray(const Shape& shape, DataType dataType, bool zeroClear);

    // Bytes the allocation of `shape` takes: the padded element count times
    // the element size, rounded up to 64, and 64 when that is 0.
    static std::size_t allocationSize(const Shape& shape, DataType dataType);

    static std::size_t getElementSize(DataType dataType);

    // A view sharing `source`'s storage, starting `offset` elements after its
    // data pointer, with the given strides (optimal strides when none). The
    // view keeps the source's storage alive. Throws ANEMemoryError
    // (invalidShape) when the view would reach outside the storage the
    // source's strides span.
    static MultiArray createZeroCopyView(const MultiArray& source, std::int64_t offset, const Shape& shape,
        const std::optional<Shape>& strides = std::nullopt);

    // True when a view of `shape` and `strides` placed `offset` elements into
    // `source` touches only storage the source spans. Passes on the array
    // constructor's error for strides that do not fit the shape.
    static bool viewFitsSource(const MultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides);

    // The view itself, made without any bounds test: callers test first.
    static MultiArray makeView(const MultiArray& source, std::int64_t offset, const Shape& shape, const Shape& strides);

    // Touches the array's description so a later model call finds it warm.
    static void prefetchForANE(const MultiArray& array);
};

} // namespace Murmuro
