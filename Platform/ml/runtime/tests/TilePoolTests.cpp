/*
 * Tests for TilePool::run(tiles, threads, callable): each test builds a pool with kHelpers helpers
 * and checks that each tile index runs exactly once across a range of tile and thread counts. It
 * also checks that idle threads take the tiles of a thread that stalls, that tiles see one OpenMP
 * thread while the caller's count comes back afterwards, and that a tile's exception reaches the
 * caller only after every tile has ended. A final test shares one pool among four caller threads.
 */
#include "Platform/ml/runtime/TilePool.h"

#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using Platform::ml::TilePool;

namespace {

// The helper count every pool here is built with; the tests that want every thread busy pass
// kHelpers + 1 as run's thread count.
constexpr int kHelpers = 3;

// Counts the runs of each tile index, with one atomic per tile because tiles may run on different
// threads at once; three tiles that each ran once give {1, 1, 1}.
std::vector<int> runCounts(TilePool& pool, int tiles, int threads)
{
    std::vector<std::atomic<int>> runs(tiles);
    pool.run(tiles, threads, [&](int tile) { runs[tile].fetch_add(1); });
    std::vector<int> counts;
    for (const auto& count : runs) {
        counts.push_back(count.load());
    }
    return counts;
}

} // namespace

TEST(TilePool, RunsEveryTileOnce)
{
    TilePool pool(kHelpers);
    // Covers 0 tiles, which expects an empty vector, and 0 threads, as well as more threads than
    // tiles (9 threads for 1 tile).
    for (const int tiles : { 0, 1, 2, 7, 100 }) {
        for (const int threads : { 0, 1, 2, 4, 9 }) {
            EXPECT_EQ(runCounts(pool, tiles, threads), std::vector<int>(tiles, 1))
                << tiles << " tiles, " << threads << " threads";
        }
    }
}

TEST(TilePool, OtherThreadsTakeTheTilesOfOneThatStalls)
{
    // The thread that claims tile 0 stops until every other tile is done, as
    // a thread does that another program keeps off its core. Shares handed
    // out in advance would leave some of its tiles waiting behind it.
    TilePool pool(kHelpers);
    constexpr int kTiles = 40;
    std::mutex mutex;
    std::condition_variable othersDone;
    int done = 0;
    bool stalledTooLong = false;
    // Tile 0 holds its thread until the other 39 tiles are counted. If the tiles were split into
    // fixed shares, some would sit behind tile 0, wait_for would time out, and stalledTooLong
    // would be set.
    pool.run(kTiles, kHelpers + 1, [&](int tile) {
        std::unique_lock<std::mutex> lock(mutex);
        if (tile == 0) {
            // wait_for releases the mutex while it waits, so the other tiles can still increment
            // done; it returns false if the predicate still fails after kHangGuard.
            stalledTooLong = !othersDone.wait_for(lock, kHangGuard, [&] { return done == kTiles - 1; });
            return;
        }
        // The last of the kTiles - 1 other tiles wakes tile 0; tile 0 itself never increments
        // done.
        if (++done == kTiles - 1) {
            othersDone.notify_all();
        }
    });
    EXPECT_FALSE(stalledTooLong) << done << " of the other " << kTiles - 1 << " tiles were done";
}

TEST(TilePool, TilesRunOnOneOpenMpThreadAndTheCallerGetsItsCountBack)
{
    TilePool pool(kHelpers);
    // Gives the caller 3 OpenMP threads, so the test can tell the tiles' count of 1 apart from the
    // caller's restored count.
    omp_set_num_threads(3);
    std::atomic<int> widest { 0 };
    pool.run(16, kHelpers + 1, [&](int) {
        int seen = widest.load();
        const int mine = omp_get_max_threads();
        // Keeps the largest omp_get_max_threads() that any tile saw; on failure
        // compare_exchange_weak reloads seen, so the loop ends once widest is at least mine.
        while (mine > seen && !widest.compare_exchange_weak(seen, mine)) { }
    });
    EXPECT_EQ(widest.load(), 1);
    EXPECT_EQ(omp_get_max_threads(), 3);
}

TEST(TilePool, ATilesFailureReachesTheCallerAfterEveryTileEnded)
{
    TilePool pool(kHelpers);
    std::atomic<int> ended { 0 };
    try {
        pool.run(20, kHelpers + 1, [&](int tile) {
            // Counts every tile that starts, the throwing one included; the expected 20 shows the
            // failure stopped none of the others.
            ended.fetch_add(1);
            if (tile == 5) {
                throw std::runtime_error("tile 5 failed");
            }
        });
        ADD_FAILURE() << "the tile's exception did not reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "tile 5 failed");
    }
    EXPECT_EQ(ended.load(), 20);
    // A second run on the same pool has to give every tile exactly once after the exception.
    EXPECT_EQ(runCounts(pool, 10, kHelpers + 1), std::vector<int>(10, 1)) << "the pool works after a failure";
}

TEST(TilePool, CallersAtTheSameTimeEachGetEveryTileOnce)
{
    TilePool pool(kHelpers);
    std::vector<std::thread> callers;
    std::vector<std::vector<int>> results(4);
    for (std::size_t caller = 0; caller < results.size(); ++caller) {
        // Each of the four threads calls run 200 times on the shared pool. It stores the first
        // wrong count and stops, so results[caller] stays empty only when every round was right.
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 200; ++round) {
                const auto counts = runCounts(pool, 13, kHelpers + 1);
                if (counts != std::vector<int>(13, 1)) {
                    results[caller] = counts;
                    return;
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (const auto& result : results) {
        EXPECT_TRUE(result.empty()) << "a tile ran other than once";
    }
}
