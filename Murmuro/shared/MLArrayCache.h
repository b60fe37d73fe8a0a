#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// A pool of model arrays for reuse, keyed by shape and data type. Operations
// run one at a time under one lock, held across the allocations they make.
// An array taken with getArray belongs to the caller until it is given back;
// callers must not use an array after giving it back.
class MLArrayCache {
public:
    using MultiArray = Platform::ml::MultiArray;
    using Shape = MultiArray::Shape;
    using DataType = Platform::ml::DataType;

    struct CacheKey {
        Shape shape;
        DataType dataType;

        bool operator==(const CacheKey&) const = default;

        // Combines the number of dimensions, each dimension, then the data
        // type's raw value.
        struct Hash {
            std::size_t operator()(const CacheKey& key) const noexcept;
        };
    };

    struct PrewarmEntry {
        Shape shape;
        DataType dataType;
    };

    explicit MLArrayCache(int maxCacheSize = 100);
    MLArrayCache(const MLArrayCache&) = delete;
    MLArrayCache& operator=(const MLArrayCache&) = delete;

    // The key's most recently returned array, or a new aligned array that is
    // not zeroed and not recorded. Throws the PlatformError of
    // ANEOptimizer::createANEAlignedArray when a new array cannot be made.
    MultiArray getArray(const Shape& shape, DataType dataType);

    // Keeps the array (float32 arrays zeroed) while its key holds fewer than
    // maxCacheSize / number of keys arrays; drops it otherwise.
    void returnArray(const MultiArray& array);

    // Replaces each entry's list by min(5, maxCacheSize / entries) new arrays.
    // An entry whose allocation fails is logged and left as it was.
    void prewarm(const std::vector<PrewarmEntry>& shapes);

    void clear();

    int maxCacheSize() const noexcept { return maxCacheSize_; }
    std::size_t keyCount() const;
    // Arrays pooled under a key; no value when the key is not in the map.
    std::optional<std::size_t> arrayCount(const CacheKey& key) const;

private:
    using Pool = std::unordered_map<CacheKey, std::vector<MultiArray>, CacheKey::Hash>;

    std::size_t perKeyLimit() const;
    std::optional<std::vector<MultiArray>> makeArrays(
        const PrewarmEntry& entry, std::size_t count, std::string& failure) const;

    Pool cache;
    const int maxCacheSize_;
    const AppLogger logger;
    mutable std::mutex mutex_;
};

// The process-wide pool (maxCacheSize 100), made on first use.
MLArrayCache& sharedMLArrayCache();

} // namespace Murmuro
