/*
 * Tests for Qwen3RoPE's cos and sin rows: each has 128 values built from 64 inverse frequencies in
 * single precision, with both halves equal. Rows come from a precomputed table that ends at
 * position 511, and later positions are computed on demand. computeRange and fill must agree with
 * compute on both sides of that end, and negative positions, negative counts and short buffers are
 * refused.
 */
#include "Murmuro/streaming/Qwen3RoPE.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using Murmuro::Qwen3RoPE;

namespace {

// One rope is built on first use and shared, so the table is computed once for all tests.
const Qwen3RoPE& sharedRope()
{
    static const Qwen3RoPE rope;
    return rope;
}

} // namespace

TEST(Qwen3RoPE, PositionZeroIsTheIdentityRotation)
{
    // At position 0 every angle is zero, giving cos 1 and sin 0.
    const auto [cos, sin] = sharedRope().compute(0);
    EXPECT_EQ(cos, std::vector<float>(128, 1.0f));
    EXPECT_EQ(sin, std::vector<float>(128, 0.0f));
}

TEST(Qwen3RoPE, RowsAreSinglePrecisionAnglesWithEqualHalves)
{
    const Qwen3RoPE& rope = sharedRope();
    ASSERT_EQ(rope.invFreq.size(), 64u);
    // 511 and 512 straddle the end of the table, so both the table and the computed path are
    // checked.
    for (const std::int64_t position : { 1, 300, 511, 512, 900 }) {
        const auto [cos, sin] = rope.compute(position);
        ASSERT_EQ(cos.size(), 128u);
        for (std::size_t j = 0; j < 64; ++j) {
            EXPECT_EQ(cos[j], cos[j + 64]) << position << " " << j;
            EXPECT_EQ(sin[j], sin[j + 64]) << position << " " << j;
        }
        // Every step in single precision: θ^(2j/128) by powf, the angle as
        // a float product.
        const float invFreq10 = 1.0f / powf(1000000.0f, 20.0f * (1.0f / 128.0f));
        EXPECT_EQ(cos[10], cosf(invFreq10 * static_cast<float>(position))) << position;
        EXPECT_EQ(sin[10], sinf(invFreq10 * static_cast<float>(position))) << position;
    }
}

TEST(Qwen3RoPE, ARangeAcrossTheTableEndEqualsItsRows)
{
    const Qwen3RoPE& rope = sharedRope();
    // Rows 500 to 519 run past the table end at 511; row i sits at offset i × 128 in the flat
    // result.
    const auto [cos, sin] = rope.computeRange(500, 20);
    ASSERT_EQ(cos.size(), 20u * 128u);
    ASSERT_EQ(sin.size(), 20u * 128u);
    for (std::int64_t i = 0; i < 20; ++i) {
        const auto [rowCos, rowSin] = rope.compute(500 + i);
        EXPECT_EQ(std::vector<float>(cos.begin() + i * 128, cos.begin() + (i + 1) * 128), rowCos) << 500 + i;
        EXPECT_EQ(std::vector<float>(sin.begin() + i * 128, sin.begin() + (i + 1) * 128), rowSin) << 500 + i;
    }
    const auto [noCos, noSin] = rope.computeRange(7, 0);
    EXPECT_TRUE(noCos.empty());
    EXPECT_TRUE(noSin.empty());
}

TEST(Qwen3RoPE, FillWritesTheTableRowOrComputesBeyondIt)
{
    const Qwen3RoPE& rope = sharedRope();
    for (const std::int64_t position : { 511, 512 }) {
        // A buffer longer than 128 is accepted and only its first 128 entries are written, so
        // entry 128 keeps -7.
        std::vector<float> cos(130, -7.0f);
        std::vector<float> sin(128, -7.0f);
        rope.fill(position, cos, sin);
        const auto [expectedCos, expectedSin] = rope.compute(position);
        EXPECT_EQ(std::vector<float>(cos.begin(), cos.begin() + 128), expectedCos) << position;
        EXPECT_EQ(cos[128], -7.0f);
        EXPECT_EQ(sin, expectedSin) << position;
    }
    // The last table row equals position 511, which fixes where the table ends.
    EXPECT_EQ(std::vector<float>(rope.cosTable.end() - 128, rope.cosTable.end()), rope.compute(511).first);
}

TEST(Qwen3RoPE, NegativePositionsAndShortBuffersAreRefused)
{
    const Qwen3RoPE& rope = sharedRope();
    std::vector<float> row(128);
    std::vector<float> shortRow(127);
    EXPECT_THROW(rope.compute(-1), std::invalid_argument);
    EXPECT_THROW(rope.computeRange(-1, 3), std::invalid_argument);
    EXPECT_THROW(rope.computeRange(3, -1), std::invalid_argument);
    EXPECT_THROW(rope.fill(-1, row, row), std::invalid_argument);
    // A sin buffer of 127 is refused even when cos is long enough.
    EXPECT_THROW(rope.fill(3, row, shortRow), std::invalid_argument);
}
