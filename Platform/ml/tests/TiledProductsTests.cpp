#include "Platform/ml/TiledProducts.h"

#include <gtest/gtest.h>

using Platform::ml::TiledProducts;

// What the tiles compute is tested through Model, which routes a loaded
// module's linear layers to them.
TEST(TiledProducts, PlansTilesThatCoverEveryColumn)
{
    struct Case {
        std::int64_t rows, columns, depth;
        int threads;
        std::int64_t width;
    };
    const Case cases[] = {
        { 188, 4096, 1024, 4, 512 }, // two tiles a thread
        { 188, 1000, 1024, 2, 256 }, // rounded up to 16 columns
        { 188, 4096, 1024, 1, 4096 }, // one thread: one tile
        { 1, 1025, 640, 4, 1025 }, // a decoder step: too small to share
        { 4096, 100, 1024, 4, 100 }, // too few columns for two tiles of 64
        { 188, 130, 100000, 8, 80 }, // two tiles of at least 64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TiledProducts::tileColumns(c.rows, c.columns, c.depth, c.threads), c.width)
            << c.rows << "x" << c.depth << " by " << c.columns << " on " << c.threads;
    }
}
