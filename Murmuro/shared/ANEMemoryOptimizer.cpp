/*
 * Implements ANEMemoryOptimizer on top of ANEMemoryUtils, turning its failures into DiarizerError
 * values. Allocations and views go through the shared layout code. A mutex-guarded map caches
 * arrays by name, so requests that repeat a key with the same shape and type get the cached array
 * back. CopyTarget reads a float32 destination's data pointer, element count and density once.
 * optimizedCopy can then write through memmove and memset when the layout is dense, and through
 * per-element setValue when it is strided.
 */
#include "Murmuro/shared/ANEMemoryOptimizer.h"

#include "Murmuro/shared/ANEMemoryUtils.h"
#include "Murmuro/shared/DiarizerError.h"

#include <cstring>

namespace Murmuro {

ANEMemoryOptimizer::MultiArray ANEMemoryOptimizer::createAlignedArray(const Shape& shape, DataType dataType) const
{
    try {
        // Passing true zeroes every new array. Any exception here, including the array
        // constructor's error for a malformed shape, is reported as memoryAllocationFailed.
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (const std::exception&) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

ANEMemoryOptimizer::MultiArray ANEMemoryOptimizer::getPooledBuffer(
    const std::string& key, const Shape& shape, DataType dataType)
{
    std::lock_guard lock(bufferLock);
    const auto it = bufferPool.find(key);
    // A hit needs the shape and the data type to match. A key asked for with a different shape or
    // type does not fail: it falls through, and a new array replaces the entry.
    if (it != bufferPool.end() && it->second.shape() == shape && it->second.dataType() == dataType) {
        return it->second;
    }
    MultiArray array = createAlignedArray(shape, dataType);
    bufferPool.insert_or_assign(key, array);
    return array;
}

void ANEMemoryOptimizer::initializePooledBuffer(const std::string& key, const Shape& shape, DataType dataType)
{
    std::lock_guard lock(bufferLock);
    bufferPool.insert_or_assign(key, createAlignedArray(shape, dataType));
}

void ANEMemoryOptimizer::clearBufferPool()
{
    std::lock_guard lock(bufferLock);
    bufferPool.clear();
}

ANEMemoryOptimizer::MultiArray ANEMemoryOptimizer::createZeroCopyView(
    const MultiArray& source, const Shape& shape, std::int64_t offset) const
{
    const Shape strides = ANEMemoryUtils::calculateOptimalStrides(shape);
    // Bounds are tested with the view's optimal strides rather than the source's, so a padded view
    // needs room in the source for its padding too.
    if (!ANEMemoryUtils::viewFitsSource(source, offset, shape, strides)) {
        throw DiarizerError::invalidArrayBounds();
    }
    return ANEMemoryUtils::makeView(source, offset, shape, strides);
}

bool ANEMemoryOptimizer::acceptsCopy(const MultiArray& destination, std::int64_t offset)
{
    // An empty handle has no storage to write into.
    if (destination.dataType() != DataType::float32 || destination.dataPointer() == nullptr) {
        return false;
    }
    // An offset equal to the count passes: for a count of 8 and an offset of 8, the capacity is 0,
    // nothing is copied and padding zeroes nothing.
    if (offset < 0 || offset > destination.count()) {
        throw DiarizerError::invalidArrayBounds();
    }
    return true;
}

ANEMemoryOptimizer::CopyTarget::CopyTarget(const MultiArray& destination)
    : array_(destination)
    , data_(static_cast<float*>(destination.dataPointer()))
    , count_(destination.count())
    , dense_(destination.isDense())
{
}

void ANEMemoryOptimizer::CopyTarget::store(std::int64_t position, float value)
{
    // A dense array's logical position is its storage index. Otherwise setValue maps the position
    // through the strides.
    if (dense_) {
        data_[position] = value;
    } else {
        array_.setValue(position, value);
    }
}

void ANEMemoryOptimizer::CopyTarget::storeBlock(std::int64_t position, std::span<const float> values)
{
    if (values.empty()) {
        return;
    }
    if (dense_) {
        // memmove rather than memcpy, so a source whose storage overlaps the destination's, as a
        // view of it may, still copies correctly.
        std::memmove(data_ + position, values.data(), values.size_bytes());
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        array_.setValue(position + static_cast<std::int64_t>(i), values[i]);
    }
}

void ANEMemoryOptimizer::CopyTarget::zero(std::int64_t from)
{
    // Reached with from equal to count after a copy that filled the destination, leaving nothing
    // to zero.
    if (from >= count_) {
        return;
    }
    if (dense_) {
        std::memset(data_ + from, 0, static_cast<std::size_t>(count_ - from) * sizeof(float));
        return;
    }
    for (std::int64_t i = from; i < count_; ++i) {
        array_.setValue(i, 0.0);
    }
}

} // namespace Murmuro
