/*
 * Pools model arrays in a hash map from shape and data type to a stack of arrays, with every
 * access guarded by one mutex. getArray pops the newest pooled array, or allocates a new aligned
 * one when the stack is empty. returnArray pushes the array back, zeroing float32 storage first,
 * while its key is under its share of the size budget. prewarm fills the stacks ahead of time.
 */
#include "Murmuro/shared/MLArrayCache.h"

#include "Murmuro/shared/ANEMemoryUtils.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Platform/PlatformError.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Murmuro {

namespace {

void hashCombine(std::size_t& seed, std::size_t value)
{
    // Each value is mixed with shifted copies of the seed built so far, so the order of the
    // dimensions changes the hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// "[d0, d1, ...]", for shapes that may not describe a valid array.
std::string shapeText(const MLArrayCache::Shape& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(shape[i]);
    }
    return text + "]";
}

void zeroFloatElements(Platform::ml::MultiArray& array)
{
    // Only float32 arrays reach this function (see returnArray), so sizeof(float) matches the
    // element size. Storage that is not dense is zeroed one element at a time through setValue.
    if (array.isDense()) {
        std::memset(array.dataPointer(), 0, static_cast<std::size_t>(array.count()) * sizeof(float));
        return;
    }
    const std::int64_t count = array.count();
    for (std::int64_t i = 0; i < count; ++i) {
        array.setValue(i, 0.0);
    }
}

} // namespace

std::size_t MLArrayCache::CacheKey::Hash::operator()(const CacheKey& key) const noexcept
{
    std::size_t seed = 0;
    hashCombine(seed, std::hash<std::size_t> {}(key.shape.size()));
    for (const std::int64_t dimension : key.shape) {
        hashCombine(seed, std::hash<std::int64_t> {}(dimension));
    }
    hashCombine(seed, std::hash<int> {}(Platform::ml::rawValue(key.dataType)));
    return seed;
}

MLArrayCache::MLArrayCache(int maxCacheSize)
    : maxCacheSize_(maxCacheSize)
    , logger("MLArrayCache")
{
}

MLArrayCache::MultiArray MLArrayCache::getArray(const Shape& shape, DataType dataType)
{
    std::lock_guard lock(mutex_);
    const auto it = cache.find(CacheKey { shape, dataType });
    if (it != cache.end() && !it->second.empty()) {
        // Last in, first out; an emptied list keeps its key.
        MultiArray array = std::move(it->second.back());
        it->second.pop_back();
        return array;
    }
    // An array allocated on a miss is not counted anywhere; it enters the pool only if it is
    // returned later.
    return ANEOptimizer::createANEAlignedArray(shape, dataType);
}

std::size_t MLArrayCache::perKeyLimit() const
{
    // A negative maxCacheSize is clamped to 0, so nothing is ever kept.
    const auto budget = static_cast<std::size_t>(std::max(maxCacheSize_, 0));
    // The budget is split over every key in the map, emptied ones included. With a budget of 100
    // and 3 keys, each key may hold 33 arrays. Stacks already above a lowered limit are not
    // trimmed; only further returns to them are dropped.
    return cache.size() >= 2 ? budget / cache.size() : budget;
}

void MLArrayCache::returnArray(const MultiArray& array)
{
    // An empty handle has no storage to zero or to hand out again.
    if (array.dataPointer() == nullptr) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const CacheKey key { array.shape(), array.dataType() };
        const auto it = cache.find(key);
        const std::size_t held = it == cache.end() ? 0 : it->second.size();
        // The limit counts only keys already present. Returning the first array of a new key with
        // 1 key held gives a limit of 100, so the array is kept.
        if (held >= perKeyLimit()) {
            return;
        }
        MultiArray pooled = array;
        if (pooled.dataType() == DataType::float32) {
            zeroFloatElements(pooled);
        }
        cache[key].push_back(std::move(pooled));
    }
    logger.debug("Returned array to cache for shape: " + array.shapeString());
}

std::optional<std::vector<MLArrayCache::MultiArray>> MLArrayCache::makeArrays(
    const PrewarmEntry& entry, std::size_t count, std::string& failure) const
{
    std::vector<MultiArray> arrays;
    arrays.reserve(count);
    try {
        // The result is all of the arrays or none: a PlatformError drops the partial vector and
        // reports its text through `failure`. Exceptions of any other type propagate.
        for (std::size_t i = 0; i < count; ++i) {
            arrays.push_back(ANEOptimizer::createANEAlignedArray(entry.shape, entry.dataType));
        }
    } catch (const Platform::PlatformError& error) {
        failure = error.localizedDescription();
        return std::nullopt;
    }
    return arrays;
}

void MLArrayCache::prewarm(const std::vector<PrewarmEntry>& shapes)
{
    logger.info("Pre-warming cache with " + std::to_string(shapes.size()) + " shapes");
    if (shapes.empty()) {
        return;
    }
    const auto budget = static_cast<std::size_t>(std::max(maxCacheSize_, 0));
    // With a budget of 100, 3 shapes get min(5, 33) = 5 arrays each. 200 shapes get 0 each, which
    // still records each key with an empty stack and shrinks perKeyLimit.
    const std::size_t perEntry = std::min<std::size_t>(5, budget / shapes.size());
    std::vector<std::string> failures;
    {
        // Held across every entry, so no getArray or returnArray sees a half-done prewarm.
        std::lock_guard lock(mutex_);
        for (const PrewarmEntry& entry : shapes) {
            std::string failure;
            auto arrays = makeArrays(entry, perEntry, failure);
            if (!arrays) {
                failures.push_back("Failed to pre-warm shape " + shapeText(entry.shape) + ": " + failure);
                continue;
            }
            // This replaces any stack already under the key. When a shape is listed twice, the
            // later entry wins.
            cache.insert_or_assign(CacheKey { entry.shape, entry.dataType }, std::move(*arrays));
        }
    }
    for (const std::string& failure : failures) {
        logger.error(failure);
    }
}

void MLArrayCache::clear()
{
    {
        std::lock_guard lock(mutex_);
        // Removing the keys as well as the arrays restores the full budget in perKeyLimit.
        cache.clear();
    }
    logger.info("Cache cleared");
}

std::size_t MLArrayCache::keyCount() const
{
    std::lock_guard lock(mutex_);
    return cache.size();
}

std::optional<std::size_t> MLArrayCache::arrayCount(const CacheKey& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = cache.find(key);
    // A key that getArray has emptied is still present, so its count is 0 rather than no value.
    if (it == cache.end()) {
        return std::nullopt;
    }
    return it->second.size();
}

MLArrayCache& sharedMLArrayCache()
{
    static MLArrayCache cache(100);
    return cache;
}

} // namespace Murmuro
