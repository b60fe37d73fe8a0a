/*
 * Checks hannWindow against 0.5·(1 − cos(2πn/D)), where each case gives D: the length for the
 * periodic form and one less for the symmetric form. It then checks the symmetric mirror, the
 * periodic peak and lengths 0 and 1.
 */
#include "Murmuro/streaming/HannWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Murmuro::hannWindow;

namespace {

struct WindowCase {
    std::size_t length;
    bool periodic;
    double divisor;
};

class HannWindowShape : public testing::TestWithParam<WindowCase> { };

TEST_P(HannWindowShape, followsTheCosineOverItsDivisor)
{
    const auto [length, periodic, divisor] = GetParam();
    const auto window = hannWindow(length, periodic);
    ASSERT_EQ(window.size(), length);
    for (std::size_t n = 0; n < length; ++n) {
        const double expected = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / divisor));
        EXPECT_NEAR(window[n], expected, 1e-6) << "n = " << n;
    }
}

// With length 2 in the symmetric form, D = 1, so the samples are 0.5·(1 − cos 0) and 0.5·(1 − cos
// 2π), both 0.
INSTANTIATE_TEST_SUITE_P(FrontEndWindows, HannWindowShape,
    testing::Values(WindowCase { 400, true, 400.0 }, WindowCase { 400, false, 399.0 }, WindowCase { 2, false, 1.0 }));

TEST(HannWindow, symmetricWindowMirrorsAndPeriodicOneDoesNot)
{
    const auto symmetric = hannWindow(400, false);
    EXPECT_FLOAT_EQ(symmetric.front(), 0.0f);
    EXPECT_NEAR(symmetric.back(), 0.0f, 1e-6);
    EXPECT_NEAR(symmetric[1], symmetric[398], 1e-6);

    const auto periodic = hannWindow(400, true);
    // Periodic n = 200 of D = 400 gives cos π = −1, so exactly 1. Its last sample, n = 399, stops
    // short of a full period and stays above zero.
    EXPECT_FLOAT_EQ(periodic[200], 1.0f);
    EXPECT_GT(periodic.back(), 0.0f);
}

TEST(HannWindow, degenerateLengths)
{
    EXPECT_TRUE(hannWindow(0, true).empty());
    EXPECT_TRUE(hannWindow(0, false).empty());
    EXPECT_EQ(hannWindow(1, false), std::vector<float> { 0.0f });
    EXPECT_EQ(hannWindow(1, true), std::vector<float> { 0.0f });
}

} // namespace
