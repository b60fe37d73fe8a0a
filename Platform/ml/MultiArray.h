#pragma once

#include "Platform/ml/DataType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::ml {

// A multi-dimensional array of numbers as models take and return them.
//
// A MultiArray is a handle: copies share the same storage and describe the same
// array, the way the platform's reference-typed arrays behave, so "the same
// array" means the same data pointer. Shapes, strides and offsets count
// elements, outermost dimension first. Strides may be padded (not dense).
//
// Storage is kept alive by every handle that refers to it, including views.
class MultiArray {
public:
    using Shape = std::vector<std::int64_t>;
    using Deallocator = std::function<void(void*)>;

    // An empty handle (no storage, no shape). Valid to copy and compare.
    MultiArray() = default;

    // A zeroed, dense array that owns its storage. Throws as the constructor
    // below, and when there is no memory for it.
    MultiArray(const Shape& shape, DataType dataType);

    // An array over caller-provided storage. With a deallocator the array owns
    // the storage and calls it when the last handle goes; without one the
    // caller keeps the storage alive for the array's lifetime.
    // Throws PlatformError (domain "MultiArray") when the strides do not match
    // the shape, a dimension is negative, or its count or an offset into it
    // passes 64 bits.
    MultiArray(void* data, const Shape& shape, DataType dataType, const Shape& strides, Deallocator deallocator = {});

    // An array sharing `owner`'s storage lifetime but starting at `data`.
    static MultiArray viewInto(const MultiArray& owner, void* data, const Shape& shape, const Shape& strides);

    bool isNull() const noexcept { return data_ == nullptr && shape_.empty(); }
    void* dataPointer() const noexcept { return data_; }
    const Shape& shape() const noexcept { return shape_; }
    const Shape& strides() const noexcept { return strides_; }
    DataType dataType() const noexcept { return dataType_; }

    // Number of elements (product of the shape; 1 for an empty shape with storage).
    std::int64_t count() const noexcept;

    // True when the strides are the dense row-major strides of the shape.
    bool isDense() const noexcept;

    // Elements the strides span from the data pointer: the storage a dense
    // read of this array would touch.
    std::int64_t storageSpan() const noexcept;

    // True when the storage address is a multiple of 64 bytes.
    bool isANEAligned() const noexcept;

    // Element access by logical (row-major) index 0 ..< count(), honouring the
    // strides. Values are converted to and from double. Throws PlatformError
    // (domain "MultiArray") for an index out of range.
    double value(std::int64_t index) const;
    void setValue(std::int64_t index, double value);

    // Element access by one index per dimension.
    double value(const Shape& indices) const;
    void setValue(const Shape& indices, double value);

    // The first `count` elements in logical order as floats: one block copy
    // for a dense float32 array. Throws PlatformError (domain "MultiArray")
    // when the array holds fewer.
    std::vector<float> leadingFloats(std::int64_t count) const;

    // Copies `source`'s elements into this array, element by element in
    // logical order. Throws PlatformError (domain "MultiArray") when the
    // source has fewer elements than this array.
    void copyData(const MultiArray& source);

    // "[d0, d1, ...]"
    std::string shapeString() const;

private:
    std::int64_t offsetOf(std::int64_t logicalIndex) const;
    std::int64_t offsetOf(const Shape& indices) const;

    std::shared_ptr<void> storage_;
    void* data_ = nullptr;
    Shape shape_;
    Shape strides_;
    DataType dataType_ = DataType::float32;
};

// The dense row-major strides of a shape. Throws PlatformError (domain
// "MultiArray") when one passes 64 bits.
MultiArray::Shape denseStrides(const MultiArray::Shape& shape);

// Half-precision conversions used wherever float16 arrays are read or written.
float halfToFloat(std::uint16_t bits) noexcept;
std::uint16_t floatToHalf(float value) noexcept;

} // namespace Platform::ml
