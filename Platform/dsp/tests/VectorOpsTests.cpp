/*
 * Checks the element-wise operations on their edge cases: output in place, mismatched lengths,
 * infinities, NaN and empty input.
 */
#include "Platform/dsp/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dsp = Platform::dsp;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(VectorOps, squaredMagnitudesInPlaceAndRefusingMismatchedLengths)
{
    std::vector<float> real { 3.0f, 0.0f, -1.5f };
    const std::vector<float> imag { 4.0f, -2.0f, 2.0f };
    dsp::squaredMagnitudes(real, imag, real);
    // 9+16, 0+4 and 2.25+4 are exact in float, so exact equality holds.
    EXPECT_EQ(real, (std::vector<float> { 25.0f, 4.0f, 6.25f }));
    std::vector<float> shorter(2);
    // real has 3 values after the in-place call, but the output holds 2.
    EXPECT_THROW(dsp::squaredMagnitudes(real, imag, shorter), std::invalid_argument);
}

TEST(VectorOps, clipKeepsNaNAndBoundsInfinities)
{
    std::vector<float> values { -inf, -1.0f, 0.5f, 2.0f, inf, nan };
    dsp::clip(values, 0.0f, 1.0f);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 0.5f);
    EXPECT_EQ(values[3], 1.0f);
    // Infinities are clamped to the bounds like any other out-of-range value.
    EXPECT_EQ(values[4], 1.0f);
    EXPECT_TRUE(std::isnan(values[5]));
}

TEST(VectorOps, maximumStartsFromMinusInfinityAndPassesOverNaN)
{
    EXPECT_EQ(dsp::maximum({}), -inf);
    EXPECT_EQ(dsp::maximum(std::vector<float> { nan, -3.0f, -2.0f, nan }), -2.0f);
    // An input of only NaN gives −∞, the same as an empty one.
    EXPECT_EQ(dsp::maximum(std::vector<float> { nan }), -inf);
}

} // namespace
