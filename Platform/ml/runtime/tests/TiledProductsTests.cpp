#include "Platform/ml/runtime/TiledProducts.h"

#include <gtest/gtest.h>

using Platform::ml::TiledProducts;

// What the tiles compute is tested through Model, which routes a loaded
// module's linear layers to them.
TEST(TiledProducts, PlansTilesThatCoverEveryColumn)
{
    struct Case {
        std::int64_t batches, rows, columns, depth;
        std::int64_t width;
    };
    const Case cases[] = {
        { 1, 188, 4096, 1024, 256 }, // sixteen tiles
        { 1, 188, 1000, 1024, 80 }, // fifteen tiles, rounded up to 16 columns
        { 8, 188, 4096, 1024, 2048 }, // sixteen tiles among eight products
        { 1, 1, 1025, 640, 1025 }, // a decoder step: too small to share
        { 1, 4096, 100, 1024, 100 }, // too few columns for two tiles of 64
        { 1, 188, 130, 100000, 80 }, // two tiles of at least 64
        { 32, 188, 4096, 1024, 4096 }, // more products than tiles: one each
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TiledProducts::tileColumns(c.batches, c.rows, c.columns, c.depth), c.width)
            << c.batches << " of " << c.rows << "x" << c.depth << " by " << c.columns;
    }
}
