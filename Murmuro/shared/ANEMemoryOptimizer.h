#pragma once

#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <mutex>
#include <ranges>
#include <span>
#include <string>

namespace Murmuro {

// Aligned arrays, named pooled buffers, views and copies for the voice
// activity and diarization components. Failures are DiarizerError values.
//
// Only the pool is guarded: getPooledBuffer, initializePooledBuffer and
// clearBufferPool take the lock (and hold it across an allocation); the other
// operations touch no shared state. A pooled array is shared by everyone who
// asks for its key, so its owner must not fill it from two threads at once.
class ANEMemoryOptimizer {
public:
    using MultiArray = Platform::ml::MultiArray;
    using Shape = MultiArray::Shape;
    using DataType = Platform::ml::DataType;

    static constexpr std::int64_t aneAlignment = 64;
    static constexpr std::int64_t aneTileSize = 16;

    ANEMemoryOptimizer() = default;
    ANEMemoryOptimizer(const ANEMemoryOptimizer&) = delete;
    ANEMemoryOptimizer& operator=(const ANEMemoryOptimizer&) = delete;

    // A zeroed aligned array with padded strides; memoryAllocationFailed on
    // any failure.
    MultiArray createAlignedArray(const Shape& shape, DataType dataType) const;

    // The array pooled under `key` when its shape and data type match (its
    // contents are whatever its last user left), otherwise a new zeroed array
    // that replaces the key's entry.
    MultiArray getPooledBuffer(const std::string& key, const Shape& shape, DataType dataType);

    // Stores a new zeroed array under `key` whatever the key held before.
    void initializePooledBuffer(const std::string& key, const Shape& shape, DataType dataType);

    void clearBufferPool();

    // Copies the source's values to logical positions offset, offset + 1, ...
    // of a float32 destination, as many as fit, honouring the destination's
    // strides; with `pad` the positions after them are zeroed. A destination
    // of any other data type is left alone. Throws invalidArrayBounds when
    // offset is negative or beyond the destination's element count.
    template <std::ranges::input_range Source>
    requires std::same_as < std::ranges::range_value_t<Source>,
    float > void optimizedCopy(
        Source&& source, const MultiArray& destination, std::int64_t offset, bool pad = false) const;

    // A view of `shape` (optimal strides) `offset` elements into `source`,
    // sharing and keeping alive its storage; invalidArrayBounds when it would
    // reach outside the storage the source spans.
    MultiArray createZeroCopyView(const MultiArray& source, const Shape& shape, std::int64_t offset) const;

private:
    // A float32 destination described once per copy, so the per-element path
    // does not re-derive its layout.
    class CopyTarget {
    public:
        explicit CopyTarget(const MultiArray& destination);

        std::int64_t count() const noexcept { return count_; }
        void store(std::int64_t position, float value);
        void storeBlock(std::int64_t position, std::span<const float> values);
        void zero(std::int64_t from);

    private:
        MultiArray array_;
        float* data_;
        std::int64_t count_;
        bool dense_;
    };

    // False for a destination that is not float32 or has no storage; throws
    // for a bad offset.
    static bool acceptsCopy(const MultiArray& destination, std::int64_t offset);

    std::map<std::string, MultiArray> bufferPool;
    std::mutex bufferLock;
};

template <std::ranges::input_range Source>
requires std::same_as < std::ranges::range_value_t<Source>,
float > void ANEMemoryOptimizer::optimizedCopy(
    Source&& source, const MultiArray& destination, std::int64_t offset, bool pad) const
{
    if (!acceptsCopy(destination, offset)) {
        return;
    }
    CopyTarget target(destination);
    const std::int64_t capacity = target.count() - offset;
    std::int64_t copied = 0;
    if constexpr (std::ranges::contiguous_range<Source> && std::ranges::sized_range<Source>) {
        const auto available = static_cast<std::int64_t>(std::ranges::size(source));
        copied = std::min(capacity, available);
        target.storeBlock(offset, std::span<const float>(std::ranges::data(source), static_cast<std::size_t>(copied)));
    } else {
        for (auto it = std::ranges::begin(source); copied < capacity && it != std::ranges::end(source); ++it) {
            target.store(offset + copied, *it);
            ++copied;
        }
    }
    if (pad) {
        target.zero(offset + copied);
    }
}

} // namespace Murmuro
