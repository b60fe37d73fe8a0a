/*
 * Provides an N-dimensional array of float16, float32, float64 or int32 elements, stored either in
 * memory it allocates itself (zeroed, 64-byte aligned) or in memory it is handed along with
 * strides and an optional deallocator. storage_ keeps that memory alive across copies and views.
 * Elements are reached by a flat row-major index or by per-dimension indices, and offsetOf turns
 * either into an element offset through the strides. validate checks at construction that every
 * count and offset fits in 64 bits, so the later arithmetic does not check for overflow. Values
 * pass through double; copies use a single memory move when both arrays are dense and of the same
 * type.
 */
#include "Platform/ml/MultiArray.h"

#include "Platform/PlatformError.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace Platform::ml {

namespace {

const char* const kArrayDomain = "MultiArray";

[[noreturn]] void failArray(const std::string& message)
{
    throw PlatformError(kArrayDomain, -1, message);
}

// An empty shape gives 1 (one element), and any zero dimension gives 0. Overflow is not checked
// here; validate has already ruled it out.
std::int64_t product(const MultiArray::Shape& shape)
{
    return std::accumulate(shape.begin(), shape.end(), std::int64_t { 1 }, std::multiplies<>());
}

// An empty handle counts one element by its (empty) shape but has nowhere to
// keep it: reading or writing it must fail, not touch address zero.
void requireStorage(const void* data)
{
    if (data == nullptr) {
        failArray("The array has no storage");
    }
}

void validate(const MultiArray::Shape& shape, const MultiArray::Shape& strides)
{
    if (shape.size() != strides.size()) {
        failArray("The strides must have one entry per dimension of the shape");
    }
    // Every count and offset of the array is computed in 64 bits: its
    // element count, its dense strides (the products of the dimensions after
    // each, which isDense compares) and its farthest element must fit.
    std::int64_t elements = 1;
    std::int64_t farthest = 0;
    bool overflows = false;
    // The loop runs from the last dimension, so `elements` goes through the dense strides. For
    // shape [2, 3] with strides [3, 1], elements ends at 6 and farthest at (3-1)*1 + (2-1)*3 = 5.
    for (std::size_t i = shape.size(); i-- > 0;) {
        if (shape[i] < 0) {
            failArray("Array dimensions must not be negative");
        }
        if (strides[i] < 0) {
            failArray("Array strides must not be negative");
        }
        overflows = overflows || __builtin_mul_overflow(elements, shape[i], &elements);
        std::int64_t reach = 0;
        // A dimension of size 0 adds no reach, since no element lies along it.
        overflows = overflows
            || (shape[i] > 0
                && (__builtin_mul_overflow(shape[i] - 1, strides[i], &reach)
                    || __builtin_add_overflow(farthest, reach, &farthest)));
    }
    // Rejecting the maximum keeps storageSpan's `last + 1` from overflowing.
    if (overflows || farthest == std::numeric_limits<std::int64_t>::max()) {
        failArray("The array's shape and strides count past 64 bits");
    }
}

} // namespace

// Row-major strides, each the product of the dimensions after it: [2, 3, 4] gives [12, 4, 1]. A
// zero dimension zeroes every stride before it, so [2, 0, 4] gives [0, 4, 1].
MultiArray::Shape denseStrides(const MultiArray::Shape& shape)
{
    MultiArray::Shape strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;) {
        if (__builtin_mul_overflow(strides[i], shape[i], &strides[i - 1])) {
            failArray("The array's shape and strides count past 64 bits");
        }
    }
    return strides;
}

MultiArray::MultiArray(const Shape& shape, DataType dataType)
    : shape_(shape)
    , strides_(denseStrides(shape))
    , dataType_(dataType)
{
    validate(shape_, strides_);
    std::size_t bytes = 0;
    // The product fits in 64 bits once validate has passed. The second test keeps the rounding up
    // to 64 below from overflowing.
    const bool overflows
        = __builtin_mul_overflow(static_cast<std::size_t>(product(shape_)), elementSize(dataType), &bytes)
        || bytes > std::numeric_limits<std::size_t>::max() - 63;
    // aligned_alloc takes a size that is a multiple of the alignment. Ten float32 elements (40
    // bytes) get 64 bytes, and zero bytes still get 64, so the pointer is never null.
    const std::size_t allocation = ((bytes + 63) / 64) * 64;
    void* memory = overflows ? nullptr : std::aligned_alloc(64, allocation == 0 ? 64 : allocation);
    if (memory == nullptr) {
        failArray("Failed to allocate array storage");
    }
    std::memset(memory, 0, allocation == 0 ? 64 : allocation);
    storage_ = std::shared_ptr<void>(memory, [](void* p) { std::free(p); });
    data_ = memory;
}

// Without a deallocator, storage_ stays empty and the caller must keep `data` alive. A null `data`
// is accepted here and refused only when an element is touched.
MultiArray::MultiArray(void* data, const Shape& shape, DataType dataType, const Shape& strides, Deallocator deallocator)
    : data_(data)
    , shape_(shape)
    , strides_(strides)
    , dataType_(dataType)
{
    validate(shape_, strides_);
    if (deallocator) {
        storage_ = std::shared_ptr<void>(data, std::move(deallocator));
    }
}

// The view shares the owner's storage_, so the owner's memory lives as long as the view. Its data,
// shape and strides are checked only for their 64-bit range.
MultiArray MultiArray::viewInto(const MultiArray& owner, void* data, const Shape& shape, const Shape& strides)
{
    MultiArray view(data, shape, owner.dataType_, strides);
    view.storage_ = owner.storage_;
    return view;
}

std::int64_t MultiArray::count() const noexcept
{
    return product(shape_);
}

std::vector<float> MultiArray::leadingFloats(std::int64_t count) const
{
    if (count < 0 || count > this->count()) {
        failArray("Cannot read " + std::to_string(count) + " values from an array of shape " + shapeString());
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    // An empty array may have no storage at all, which memcpy must not be handed.
    if (dataType_ == DataType::float32 && isDense() && count > 0) {
        std::memcpy(values.data(), data_, values.size() * sizeof(float));
        return values;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<float>(value(i));
    }
    return values;
}

bool MultiArray::isDense() const noexcept
{
    // validate already checked the products these strides are made of, so denseStrides cannot
    // throw here.
    return strides_ == denseStrides(shape_);
}

std::int64_t MultiArray::storageSpan() const noexcept
{
    if (shape_.empty()) {
        return 1;
    }
    std::int64_t last = 0;
    for (std::size_t i = 0; i < shape_.size(); ++i) {
        // With a zero dimension there is no element, so the array spans no storage.
        if (shape_[i] == 0) {
            return 0;
        }
        // The offset of the last element, plus one: shape [2, 3] with strides [3, 1] gives 5 + 1 =
        // 6.
        last += (shape_[i] - 1) * strides_[i];
    }
    return last + 1;
}

bool MultiArray::isANEAligned() const noexcept
{
    return reinterpret_cast<std::uintptr_t>(data_) % 64 == 0;
}

std::int64_t MultiArray::offsetOf(std::int64_t logicalIndex) const
{
    requireStorage(data_);
    if (logicalIndex < 0 || logicalIndex >= count()) {
        failArray("Array index " + std::to_string(logicalIndex) + " out of range for shape " + shapeString());
    }
    std::int64_t offset = 0;
    // Splits the row-major index from the last dimension. For shape [2, 3] and index 4: 4 % 3 = 1,
    // then 1 % 2 = 1, giving offset 1*1 + 1*3 = 4 with strides [3, 1], or 3 with strides [1, 2]. A
    // zero dimension makes count() 0, so the range check above stops every index before a division
    // by zero.
    for (std::size_t i = shape_.size(); i-- > 0;) {
        offset += (logicalIndex % shape_[i]) * strides_[i];
        logicalIndex /= shape_[i];
    }
    return offset;
}

std::int64_t MultiArray::offsetOf(const Shape& indices) const
{
    requireStorage(data_);
    if (indices.size() != shape_.size()) {
        failArray("Array index has the wrong number of dimensions for shape " + shapeString());
    }
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0 || indices[i] >= shape_[i]) {
            failArray("Array index out of range for shape " + shapeString());
        }
        offset += indices[i] * strides_[i];
    }
    return offset;
}

namespace {

// Offsets count elements, not bytes, because the pointer is cast to the element type before
// indexing.
double readElement(const void* data, DataType type, std::int64_t offset)
{
    switch (type) {
    case DataType::float16:
        return halfToFloat(static_cast<const std::uint16_t*>(data)[offset]);
    case DataType::float32:
        return static_cast<const float*>(data)[offset];
    case DataType::float64:
        return static_cast<const double*>(data)[offset];
    case DataType::int32:
        return static_cast<const std::int32_t*>(data)[offset];
    }
    return 0;
}

void writeElement(void* data, DataType type, std::int64_t offset, double value)
{
    switch (type) {
    case DataType::float16:
        static_cast<std::uint16_t*>(data)[offset] = floatToHalf(static_cast<float>(value));
        break;
    case DataType::float32:
        static_cast<float*>(data)[offset] = static_cast<float>(value);
        break;
    case DataType::float64:
        static_cast<double*>(data)[offset] = value;
        break;
    case DataType::int32:
        static_cast<std::int32_t*>(data)[offset] = static_cast<std::int32_t>(value);
        break;
    }
}

} // namespace

double MultiArray::value(std::int64_t index) const
{
    return readElement(data_, dataType_, offsetOf(index));
}

void MultiArray::setValue(std::int64_t index, double value)
{
    writeElement(data_, dataType_, offsetOf(index), value);
}

double MultiArray::value(const Shape& indices) const
{
    return readElement(data_, dataType_, offsetOf(indices));
}

void MultiArray::setValue(const Shape& indices, double value)
{
    writeElement(data_, dataType_, offsetOf(indices), value);
}

void MultiArray::copyData(const MultiArray& source)
{
    // Copies the first n elements of the source in logical order; a larger source is allowed.
    const std::int64_t n = count();
    if (source.count() < n) {
        failArray("Cannot copy " + std::to_string(source.count()) + " elements into an array of " + std::to_string(n)
            + " elements");
    }
    // An empty destination returns before the storage checks, so empty handles copy without
    // failing.
    if (n == 0) {
        return;
    }
    requireStorage(data_);
    requireStorage(source.data_);
    if (source.dataType_ == dataType_ && isDense() && source.isDense()) {
        // memmove, not memcpy: the two arrays may be views of the same storage.
        std::memmove(data_, source.data_, static_cast<std::size_t>(n) * elementSize(dataType_));
        return;
    }
    // Each element passes through double, so conversions between types and float16 rounding happen
    // one element at a time.
    for (std::int64_t i = 0; i < n; ++i) {
        setValue(i, source.value(i));
    }
}

std::string MultiArray::shapeString() const
{
    // Shape [2, 3] prints as "[2, 3]", and an empty shape as "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < shape_.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(shape_[i]);
    }
    return text + "]";
}

float halfToFloat(std::uint16_t bits) noexcept
{
    // memcpy reinterprets the bits as a half-precision value without breaking type-aliasing rules.
    _Float16 half;
    std::memcpy(&half, &bits, sizeof bits);
    return static_cast<float>(half);
}

std::uint16_t floatToHalf(float value) noexcept
{
    const _Float16 half = static_cast<_Float16>(value);
    std::uint16_t bits;
    std::memcpy(&bits, &half, sizeof bits);
    return bits;
}

} // namespace Platform::ml
