#include "Murmuro/kokoro/MultiArrayPool.h"

#include <cstring>

namespace Murmuro::KokoroSynthesizer {

MultiArrayPool& MultiArrayPool::shared()
{
    static MultiArrayPool pool;
    return pool;
}

Platform::ml::MultiArray MultiArrayPool::rent(const Shape& shape, Platform::ml::DataType dataType, bool zeroFill)
{
    std::optional<Platform::ml::MultiArray> reused;
    {
        std::lock_guard lock(mutex_);
        const auto it = storage_.find(MultiArrayKey(dataType, shape));
        if (it != storage_.end() && !it->second.empty()) {
            reused = std::move(it->second.back());
            it->second.pop_back();
        }
    }
    // A new array comes zeroed already.
    if (!reused) {
        return Platform::ml::MultiArray(shape, dataType);
    }
    if (zeroFill) {
        zero(*reused);
    }
    return *reused;
}

void MultiArrayPool::recycle(const Platform::ml::MultiArray& array, bool zeroFill)
{
    if (zeroFill) {
        zero(array);
    }
    std::lock_guard lock(mutex_);
    storage_[MultiArrayKey(array.dataType(), array.shape())].push_back(array);
}

void MultiArrayPool::preallocate(const Shape& shape, Platform::ml::DataType dataType, int count, bool)
{
    if (count < 1) {
        return;
    }
    const MultiArrayKey key(dataType, shape);
    std::lock_guard lock(mutex_);
    const auto it = storage_.find(key);
    const std::size_t idle = it == storage_.end() ? 0 : it->second.size();
    if (idle >= static_cast<std::size_t>(count)) {
        return;
    }
    // Made before the list is touched, so a failure leaves it as it was. New
    // arrays come zeroed, which is all zero-fill would add.
    std::vector<Platform::ml::MultiArray> created;
    created.reserve(static_cast<std::size_t>(count) - idle);
    for (std::size_t i = idle; i < static_cast<std::size_t>(count); ++i) {
        created.emplace_back(shape, dataType);
    }
    auto& list = storage_[key];
    list.insert(list.end(), std::make_move_iterator(created.begin()), std::make_move_iterator(created.end()));
}

std::optional<std::size_t> MultiArrayPool::idleCount(const MultiArrayKey& key) const
{
    std::lock_guard lock(mutex_);
    const auto it = storage_.find(key);
    if (it == storage_.end()) {
        return std::nullopt;
    }
    return it->second.size();
}

void MultiArrayPool::zero(const Platform::ml::MultiArray& array)
{
    const std::int64_t count = array.count();
    if (count <= 0 || array.dataPointer() == nullptr) {
        return;
    }
    if (array.isDense()) {
        std::memset(
            array.dataPointer(), 0, static_cast<std::size_t>(count) * Platform::ml::elementSize(array.dataType()));
        return;
    }
    // A padded array's elements are not one run of bytes from its data
    // pointer; clearing that run would miss some and hit padding instead.
    Platform::ml::MultiArray target = array;
    for (std::int64_t index = 0; index < count; ++index) {
        target.setValue(index, 0.0);
    }
}

} // namespace Murmuro::KokoroSynthesizer
