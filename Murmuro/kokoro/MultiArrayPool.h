#pragma once

#include "Murmuro/kokoro/MultiArrayKey.h"
#include "Platform/ml/DataType.h"
#include "Platform/ml/MultiArray.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Murmuro::KokoroSynthesizer {

// Idle model input arrays by data type and shape, reused last in, first out,
// so chunk inference allocates each distinct input once per process. Holds
// every array given back for the life of the process. Thread-safe; an array
// belongs to its renter until it is recycled.
class MultiArrayPool {
public:
    using Shape = Platform::ml::MultiArray::Shape;

    MultiArrayPool() = default;

    // The process-wide pool.
    static MultiArrayPool& shared();

    // An idle array of that shape and type, else a new one. Without
    // `zeroFill` a reused array keeps its previous contents. Throws
    // Platform::PlatformError when a new array cannot be made.
    Platform::ml::MultiArray rent(const Shape& shape, Platform::ml::DataType dataType, bool zeroFill);

    // Gives an array back, cleared first when `zeroFill` is set. Never fails.
    void recycle(const Platform::ml::MultiArray& array, bool zeroFill);

    // Tops the idle list of that shape and type up to `count` arrays. Throws
    // Platform::PlatformError when an array cannot be made; the pool is then
    // as it was.
    void preallocate(const Shape& shape, Platform::ml::DataType dataType, int count, bool zeroFill);

    // The number of idle arrays of the key; none when the key was never used.
    std::optional<std::size_t> idleCount(const MultiArrayKey& key) const;

private:
    static void zero(const Platform::ml::MultiArray& array);

    mutable std::mutex mutex_;
    std::unordered_map<MultiArrayKey, std::vector<Platform::ml::MultiArray>> storage_;
};

} // namespace Murmuro::KokoroSynthesizer
