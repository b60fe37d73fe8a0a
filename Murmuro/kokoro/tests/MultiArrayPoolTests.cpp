/*
 * Checks MultiArrayPool, which keeps lists of idle arrays keyed by data type and exact shape. rent
 * hands back the most recently recycled array for its key, or allocates a new one, and zeroes it
 * when asked; recycle returns an array to its list and can zero it first, touching only the
 * array's elements. idleCount is empty for a key that has no list and 0 for a list that has been
 * emptied; preallocate fills a list up to a wanted size.
 */
#include "Murmuro/kokoro/MultiArrayPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Murmuro::KokoroSynthesizer::MultiArrayKey;
using Murmuro::KokoroSynthesizer::MultiArrayPool;
using Platform::ml::DataType;
using Platform::ml::MultiArray;

// Writes value to every logical element by flat index.
void fillPoolArray(MultiArray& array, double value)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
}

// True when every logical element equals value; an array with no elements counts as true.
bool poolArrayIsAll(const MultiArray& array, double value)
{
    for (std::int64_t i = 0; i < array.count(); ++i) {
        if (array.value(i) != value) {
            return false;
        }
    }
    return true;
}

TEST(MultiArrayPoolTests, RentHandsOutTheArrayRecycledLastWithItsContentsUnlessAskedToClear)
{
    MultiArrayPool pool;
    // Two rents with no idle array must allocate distinct buffers.
    MultiArray first = pool.rent({ 1, 124 }, DataType::int32, false);
    MultiArray second = pool.rent({ 1, 124 }, DataType::int32, false);
    EXPECT_NE(first.dataPointer(), second.dataPointer());
    fillPoolArray(first, 7);
    fillPoolArray(second, 9);
    pool.recycle(first, false);
    pool.recycle(second, false);

    // The list is last in, first out: second was recycled last, so it comes back first and still
    // holds 9.
    const MultiArray reused = pool.rent({ 1, 124 }, DataType::int32, false);
    EXPECT_EQ(reused.dataPointer(), second.dataPointer());
    EXPECT_TRUE(poolArrayIsAll(reused, 9));
    // first comes back next, and the clear flag zeroes its old 7s.
    const MultiArray cleared = pool.rent({ 1, 124 }, DataType::int32, true);
    EXPECT_EQ(cleared.dataPointer(), first.dataPointer());
    EXPECT_TRUE(poolArrayIsAll(cleared, 0));
    // The list still exists after being emptied, so the count is 0 instead of empty.
    EXPECT_EQ(pool.idleCount(MultiArrayKey(DataType::int32, { 1, 124 })), 0u);
}

TEST(MultiArrayPoolTests, RecycleWithZeroFillClearsEveryDataType)
{
    // The same zero fill must work for float32, float16, float64 and int32 storage.
    for (const DataType type : { DataType::float32, DataType::float16, DataType::float64, DataType::int32 }) {
        MultiArrayPool pool;
        MultiArray array = pool.rent({ 2, 3 }, type, false);
        fillPoolArray(array, 1.5);
        pool.recycle(array, true);
        const MultiArray again = pool.rent({ 2, 3 }, type, false);
        EXPECT_EQ(again.dataPointer(), array.dataPointer());
        EXPECT_TRUE(poolArrayIsAll(again, 0)) << Platform::ml::dataTypeName(type);
    }
}

TEST(MultiArrayPoolTests, ClearingAPaddedArrayClearsItsElementsAndLeavesThePaddingAlone)
{
    // Two rows of three floats, each row padded to four.
    std::vector<float> storage(8, 5.0f);
    // Strides {4, 1} put the elements at storage indices 0 to 2 and 4 to 6; indices 3 and 7 are
    // padding.
    MultiArray padded(storage.data(), { 2, 3 }, DataType::float32, { 4, 1 });
    MultiArrayPool pool;
    pool.recycle(padded, true);
    // Only the six elements are zeroed; the padding at indices 3 and 7 keeps its 5.
    EXPECT_EQ(storage, (std::vector<float> { 0, 0, 0, 5, 0, 0, 0, 5 }));
}

TEST(MultiArrayPoolTests, ShapesWithEqualElementCountsKeepSeparateLists)
{
    MultiArrayPool pool;
    const MultiArray row = pool.rent({ 1, 124 }, DataType::float32, false);
    pool.recycle(row, false);
    // {124, 1} has as many elements as {1, 124} but a different key, so the idle row is not handed
    // out.
    const MultiArray column = pool.rent({ 124, 1 }, DataType::float32, false);
    EXPECT_NE(column.dataPointer(), row.dataPointer());
    EXPECT_EQ(pool.idleCount(MultiArrayKey(DataType::float32, { 1, 124 })), 1u);
    // Equal shape but another data type is also a separate list.
    const MultiArray asInteger = pool.rent({ 1, 124 }, DataType::int32, false);
    EXPECT_NE(asInteger.dataPointer(), row.dataPointer());
}

TEST(MultiArrayPoolTests, PreallocateTopsTheIdleListUpToTheWantedCount)
{
    MultiArrayPool pool;
    const MultiArrayKey key(DataType::float32, { 1, 256 });
    // A count of zero or below creates no list, which idleCount shows as empty.
    pool.preallocate({ 1, 256 }, DataType::float32, 0, true);
    pool.preallocate({ 1, 256 }, DataType::float32, -3, true);
    EXPECT_EQ(pool.idleCount(key), std::nullopt);

    pool.preallocate({ 1, 256 }, DataType::float32, 3, true);
    EXPECT_EQ(pool.idleCount(key), 3u);
    // Renting one of the three zeroed arrays leaves two idle.
    const MultiArray rented = pool.rent({ 1, 256 }, DataType::float32, false);
    EXPECT_TRUE(poolArrayIsAll(rented, 0));
    // With two already idle, preallocating two adds nothing; preallocating four then adds two
    // more.
    pool.preallocate({ 1, 256 }, DataType::float32, 2, true);
    EXPECT_EQ(pool.idleCount(key), 2u);
    pool.preallocate({ 1, 256 }, DataType::float32, 4, false);
    EXPECT_EQ(pool.idleCount(key), 4u);
}

TEST(MultiArrayPoolTests, AFailedPreallocationLeavesThePoolAsItWas)
{
    MultiArrayPool pool;
    // A negative dimension makes preallocate throw without creating a list for that key.
    EXPECT_ANY_THROW(pool.preallocate({ 1, -2 }, DataType::float32, 2, false));
    EXPECT_EQ(pool.idleCount(MultiArrayKey(DataType::float32, { 1, -2 })), std::nullopt);
    // rent rejects a negative shape by throwing as well.
    EXPECT_ANY_THROW(pool.rent({ -1 }, DataType::int32, true));
}

} // namespace
