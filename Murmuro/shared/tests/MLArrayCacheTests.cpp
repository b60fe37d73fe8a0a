/*
 * Exercises MLArrayCache, a pool of MultiArrays keyed by shape and data type with a budget of
 * arrays shared among its keys. getArray reuses the most recently returned array for a key or
 * allocates a new aligned one, returnArray pushes an array back only while its key holds less than
 * its share of the budget, prewarm fills each named key's list with freshly allocated arrays, and
 * clear drops every key. The fixture installs a log sink that records each message, so tests can
 * compare exact log lines. It also keeps a second cache whose getArray supplies arrays with their
 * own storage.
 */
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/MLArrayCache.h"
#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using Murmuro::AppLogger;
using Murmuro::MLArrayCache;
using Platform::ml::DataType;
using Platform::ml::MultiArray;
using Shape = MultiArray::Shape;
using Key = MLArrayCache::CacheKey;

namespace {

// One captured log call; defaulted equality lets whole vectors of lines be compared with
// EXPECT_EQ.
struct LoggedLine {
    std::string category;
    AppLogger::SystemLogType type;
    std::string message;

    bool operator==(const LoggedLine&) const = default;
};

class MLArrayCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The first callback answers true for every call; the second appends the category, type
        // and message under linesMutex, so logged() always copies a whole list.
        AppLogger::setSystemLogSink({
            [](const std::string&, const std::string&, AppLogger::SystemLogType) { return true; },
            [this](const std::string&, const std::string& category, AppLogger::SystemLogType type,
                const std::string& message) {
                std::lock_guard lock(linesMutex);
                lines.push_back({ category, type, message });
            },
        });
    }

    // The recording lambda captures this, so the sink must be reset before the fixture is
    // destroyed or later logging would write into freed memory.
    void TearDown() override { AppLogger::setSystemLogSink({}); }

    std::vector<LoggedLine> logged()
    {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    // Writes first, first+1, first+2 and so on, so a later read can tell whether the contents
    // survived a return to the pool.
    static MultiArray filled(MultiArray array, double first)
    {
        for (std::int64_t i = 0; i < array.count(); ++i) {
            array.setValue(i, first + static_cast<double>(i));
        }
        return array;
    }

    // Arrays made outside the pool, so each has its own storage.
    std::vector<MultiArray> freshArrays(MLArrayCache& source, const Shape& shape, DataType type, std::size_t count)
    {
        std::vector<MultiArray> arrays;
        for (std::size_t i = 0; i < count; ++i) {
            arrays.push_back(source.getArray(shape, type));
        }
        return arrays;
    }

    // Both caches get a budget of 100. maker never receives returns, so each of its getArray calls
    // allocates new storage, which keeps pointer comparisons against cache meaningful.
    MLArrayCache cache { 100 };
    MLArrayCache maker { 100 };
    std::mutex linesMutex;
    std::vector<LoggedLine> lines;
};

} // namespace

TEST_F(MLArrayCacheTest, EmptyPoolHandsOutANewAlignedArrayWithoutRecordingIt)
{
    const MultiArray array = cache.getArray({ 3, 20 }, DataType::float32);
    EXPECT_TRUE(array.isANEAligned());
    EXPECT_EQ(array.shape(), (Shape { 3, 20 }));
    // A 20-element row is laid out with a stride of 32, so the last dimension is padded and the
    // array is not densely packed.
    EXPECT_EQ(array.strides(), (Shape { 32, 1 }));
    // Handing out an array does not create a key; only returns and prewarm do.
    EXPECT_EQ(cache.keyCount(), 0u);
}

TEST_F(MLArrayCacheTest, ReturnedFloatArrayComesBackIdenticalAndZeroed)
{
    const MultiArray array = filled(cache.getArray({ 3, 20 }, DataType::float32), 1);
    cache.returnArray(array);

    const MultiArray again = cache.getArray({ 3, 20 }, DataType::float32);
    EXPECT_EQ(again.dataPointer(), array.dataPointer());
    for (std::int64_t i = 0; i < again.count(); ++i) {
        ASSERT_EQ(again.value(i), 0.0) << i;
    }
    // arrayCount yields an optional: 0 here means the key is still present with an empty list,
    // while a missing key gives no value.
    EXPECT_EQ(cache.arrayCount({ { 3, 20 }, DataType::float32 }), 0u) << "an emptied list keeps its key";
}

TEST_F(MLArrayCacheTest, ReturnedArraysOfOtherTypesKeepTheirValues)
{
    const MultiArray ints = filled(cache.getArray({ 4 }, DataType::int32), 5);
    cache.returnArray(ints);
    const MultiArray again = cache.getArray({ 4 }, DataType::int32);
    EXPECT_EQ(again.dataPointer(), ints.dataPointer());
    // An int32 array filled from 5 still reads 8 at index 3, so only float arrays read as zeros
    // after reuse.
    EXPECT_EQ(again.value(3), 8.0);
}

TEST_F(MLArrayCacheTest, EmptyHandlesAreNotPooled)
{
    cache.returnArray(MultiArray());
    EXPECT_EQ(cache.keyCount(), 0u);
    // Even a shape with no dimensions gets real storage.
    EXPECT_NE(cache.getArray({}, DataType::float32).dataPointer(), nullptr);
}

TEST_F(MLArrayCacheTest, PoolIsLastInFirstOut)
{
    const auto arrays = freshArrays(maker, { 8 }, DataType::float32, 2);
    cache.returnArray(arrays[0]);
    cache.returnArray(arrays[1]);
    // The array returned last is handed out first; once both are taken, the next call must
    // allocate.
    EXPECT_EQ(cache.getArray({ 8 }, DataType::float32).dataPointer(), arrays[1].dataPointer());
    EXPECT_EQ(cache.getArray({ 8 }, DataType::float32).dataPointer(), arrays[0].dataPointer());
    const MultiArray fresh = cache.getArray({ 8 }, DataType::float32);
    EXPECT_NE(fresh.dataPointer(), arrays[0].dataPointer());
    EXPECT_NE(fresh.dataPointer(), arrays[1].dataPointer());
}

TEST_F(MLArrayCacheTest, KeysDifferByRankAndDataType)
{
    const MultiArray flat = maker.getArray({ 8 }, DataType::float32);
    cache.returnArray(flat);
    EXPECT_NE(cache.getArray({ 1, 8 }, DataType::float32).dataPointer(), flat.dataPointer());
    EXPECT_NE(cache.getArray({ 8 }, DataType::int32).dataPointer(), flat.dataPointer());
    EXPECT_EQ(cache.getArray({ 8 }, DataType::float32).dataPointer(), flat.dataPointer());

    // A shape of {1, 8} and one of {8} hold the same number of elements but still give different
    // keys.
    EXPECT_FALSE(Key({ { 1, 8 }, DataType::float32 }) == Key({ { 8 }, DataType::float32 }));
    EXPECT_FALSE(Key({ { 8 }, DataType::int32 }) == Key({ { 8 }, DataType::float32 }));
    EXPECT_EQ(Key::Hash {}(Key { { 1, 8 }, DataType::float32 }), Key::Hash {}(Key { { 1, 8 }, DataType::float32 }));
}

TEST_F(MLArrayCacheTest, EachKeyKeepsItsShareOfTheBudget)
{
    struct Case {
        std::size_t keys;
        std::size_t kept;
    };
    // Each case expects the budget of 100 divided by the number of keys, rounded down: 1 key keeps
    // 100, 2 keep 50, 3 keep 33.
    for (const Case& c : { Case { 1, 100 }, Case { 2, 50 }, Case { 3, 33 } }) {
        SCOPED_TRACE(c.keys);
        MLArrayCache pool(100);
        // Adds keys.size - 1 other keys of shapes {1}, {2} and so on, so {16} is the last key and
        // gets an equal share.
        for (std::size_t k = 1; k < c.keys; ++k) {
            pool.returnArray(maker.getArray({ static_cast<std::int64_t>(k) }, DataType::int32));
        }
        // Returns one more array than the share, so the test catches both an early cut-off and a
        // cap that never applies.
        for (const MultiArray& array : freshArrays(maker, { 16 }, DataType::int32, c.kept + 1)) {
            pool.returnArray(array);
        }
        EXPECT_EQ(pool.arrayCount({ { 16 }, DataType::int32 }), c.kept);
    }
}

TEST_F(MLArrayCacheTest, ReturnsAreLoggedAtDebugUnlessDropped)
{
    // A budget of 1 keeps the first array, so the second return is dropped and, as expected below,
    // writes no log line.
    MLArrayCache pool(1);
    const auto arrays = freshArrays(maker, { 1, 8 }, DataType::float32, 2);
    pool.returnArray(arrays[0]);
    pool.returnArray(arrays[1]);
    const std::vector<LoggedLine> expected {
        { "MLArrayCache", AppLogger::SystemLogType::debug, "Returned array to cache for shape: [1, 8]" },
    };
    EXPECT_EQ(logged(), expected);
}

TEST_F(MLArrayCacheTest, PrewarmFillsEachKeyWithItsShare)
{
    cache.prewarm({
        { { 1, 240000 }, DataType::float32 },
        { { 1 }, DataType::int32 },
        { { 2, 1, 640 }, DataType::float32 },
    });
    EXPECT_EQ(cache.keyCount(), 3u);
    // With 3 entries and a budget of 100 each key gets 5 arrays, so prewarm stops well below its
    // share of 33.
    EXPECT_EQ(cache.arrayCount({ { 1, 240000 }, DataType::float32 }), 5u);
    EXPECT_EQ(cache.arrayCount({ { 1 }, DataType::int32 }), 5u);
    EXPECT_EQ(cache.arrayCount({ { 2, 1, 640 }, DataType::float32 }), 5u);
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().front(),
        (LoggedLine { "MLArrayCache", AppLogger::SystemLogType::info, "Pre-warming cache with 3 shapes" }));
}

TEST_F(MLArrayCacheTest, PrewarmSharesOutTheBudgetAcrossManyEntries)
{
    for (const auto& [entries, each] :
        std::vector<std::pair<std::int64_t, std::size_t>> { { 21, 4 }, { 100, 1 }, { 101, 0 } }) {
        SCOPED_TRACE(entries);
        MLArrayCache pool(100);
        std::vector<MLArrayCache::PrewarmEntry> shapes;
        for (std::int64_t i = 1; i <= entries; ++i) {
            shapes.push_back({ { i }, DataType::int32 });
        }
        pool.prewarm(shapes);
        EXPECT_EQ(pool.keyCount(), static_cast<std::size_t>(entries));
        EXPECT_EQ(pool.arrayCount({ { 1 }, DataType::int32 }), each);
        EXPECT_EQ(pool.arrayCount({ { entries }, DataType::int32 }), each);
    }
}

TEST_F(MLArrayCacheTest, PrewarmReplacesAKeysList)
{
    const MultiArray returned = maker.getArray({ 4 }, DataType::float32);
    cache.returnArray(returned);
    // The array returned earlier is gone after prewarm: none of the five arrays handed out
    // afterwards reuses its storage.
    cache.prewarm({ { { 4 }, DataType::float32 } });
    EXPECT_EQ(cache.arrayCount({ { 4 }, DataType::float32 }), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(cache.getArray({ 4 }, DataType::float32).dataPointer(), returned.dataPointer());
    }
}

TEST_F(MLArrayCacheTest, PrewarmOfNothingOnlyLogs)
{
    cache.prewarm({});
    EXPECT_EQ(cache.keyCount(), 0u);
    const std::vector<LoggedLine> expected {
        { "MLArrayCache", AppLogger::SystemLogType::info, "Pre-warming cache with 0 shapes" },
    };
    EXPECT_EQ(logged(), expected);
}

TEST_F(MLArrayCacheTest, PrewarmLogsAFailedEntryAndCarriesOn)
{
    // 2 to the power 50 float32 elements, too many to allocate, so this entry fails in allocation.
    const Shape tooLarge { std::int64_t { 1 } << 50 };
    testing::internal::CaptureStderr();
    cache.prewarm({
        { { 4 }, DataType::float32 },
        { tooLarge, DataType::float32 },
        { { -1 }, DataType::float32 },
        { { 8 }, DataType::int32 },
    });
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_EQ(cache.arrayCount({ { 4 }, DataType::float32 }), 5u);
    EXPECT_EQ(cache.arrayCount({ { 8 }, DataType::int32 }), 5u);
    // Failed entries leave no key behind, not even an empty one.
    EXPECT_FALSE(cache.arrayCount({ tooLarge, DataType::float32 }).has_value());
    EXPECT_EQ(cache.keyCount(), 2u);

    std::vector<std::string> errors;
    for (const LoggedLine& line : logged()) {
        if (line.type == AppLogger::SystemLogType::error) {
            errors.push_back(line.message);
        }
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Failed to pre-warm shape [1125899906842624]: Failed to allocate ANE-aligned memory");
    // rfind starting at position 0 returns 0 only when the message begins with the given text.
    EXPECT_EQ(errors[1].rfind("Failed to pre-warm shape [-1]: ANE memory allocation error: ", 0), 0u) << errors[1];
    EXPECT_NE(stderrText.find("[ERROR] [Murmuro.MLArrayCache] " + errors[0] + "\n"), std::string::npos) << stderrText;
}

TEST_F(MLArrayCacheTest, ClearEmptiesTheMapAndResetsTheLimit)
{
    cache.prewarm({ { { 1 }, DataType::int32 }, { { 2 }, DataType::int32 }, { { 3 }, DataType::int32 } });
    const MultiArray pooled = cache.getArray({ 1 }, DataType::int32);
    cache.returnArray(pooled);
    // Clears after a return so the test also shows that pooled arrays are released.
    cache.clear();

    EXPECT_EQ(cache.keyCount(), 0u);
    EXPECT_EQ(logged().back(), (LoggedLine { "MLArrayCache", AppLogger::SystemLogType::info, "Cache cleared" }));
    EXPECT_NE(cache.getArray({ 1 }, DataType::int32).dataPointer(), pooled.dataPointer());
    // Before clear, three keys would have limited {2} to 33 arrays; 100 kept out of 101 shows the
    // share is back to the full budget for one key.
    for (const MultiArray& array : freshArrays(maker, { 2 }, DataType::int32, 101)) {
        cache.returnArray(array);
    }
    EXPECT_EQ(cache.arrayCount({ { 2 }, DataType::int32 }), 100u);
}

TEST_F(MLArrayCacheTest, FailedAllocationReportsThePlatformErrorAndChangesNothing)
{
    try {
        // Calls getArray on an empty pool, so it must allocate, and the oversized shape makes that
        // allocation fail.
        cache.getArray({ std::int64_t { 1 } << 50 }, DataType::float32);
        FAIL() << "expected an allocation failure";
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), "ANEOptimizer");
        EXPECT_EQ(error.code(), -1);
        EXPECT_STREQ(error.what(), "Failed to allocate ANE-aligned memory");
    }
    // The failed request leaves no key in the map.
    EXPECT_EQ(cache.keyCount(), 0u);
}

TEST_F(MLArrayCacheTest, SharedInstanceIsOneProcessWidePool)
{
    // Both calls give the same address, so every caller shares one pool whose budget is 100.
    EXPECT_EQ(&Murmuro::sharedMLArrayCache(), &Murmuro::sharedMLArrayCache());
    EXPECT_EQ(Murmuro::sharedMLArrayCache().maxCacheSize(), 100);
}
