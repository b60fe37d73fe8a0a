/*
 * Tests ComplexDft against a direct double-precision evaluation of the DFT sum at several lengths.
 * It also checks that repeated runs give identical results, that impossible plans are refused and
 * that wrongly sized spans throw.
 */
#include "Platform/dsp/ComplexDft.h"

#include "Platform/dsp/testing/UniformNoise.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using Platform::dsp::ComplexDft;

using Platform::dsp::testing::uniformNoise;

namespace {

std::vector<std::complex<double>> naiveDft(const std::vector<float>& re, const std::vector<float>& im)
{
    const std::size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            // k·t is reduced mod n before the conversion, keeping the angle within one turn so the
            // double sine and cosine stay accurate: n = 7, k = 3, t = 5 gives 15 mod 7 = 1.
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * t % n) / static_cast<double>(n);
            out[k] += std::complex<double>(re[t], im[t]) * std::polar(1.0, angle);
        }
    }
    return out;
}

class ComplexDftLength : public testing::TestWithParam<std::size_t> { };

// Lengths with odd factors and the mel front ends' 512, unscaled forward sign.
TEST_P(ComplexDftLength, matchesTheDefinition)
{
    const std::size_t n = GetParam();
    auto dft = ComplexDft::plan(n);
    ASSERT_NE(dft, nullptr);
    EXPECT_EQ(dft->length(), n);
    const auto re = uniformNoise(n, 1);
    const auto im = uniformNoise(n, 2);
    std::vector<float> outRe(n), outIm(n);
    dft->forward(re, im, outRe, outIm);

    const auto expected = naiveDft(re, im);
    // The tolerance grows with √n, as the magnitude of a sum of n noise terms does: at n = 512 it
    // is about 2.3e-4.
    const double scale = std::sqrt(static_cast<double>(n));
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(outRe[k], expected[k].real(), 1e-5 * scale) << "bin " << k;
        EXPECT_NEAR(outIm[k], expected[k].imag(), 1e-5 * scale) << "bin " << k;
    }
}

// Length 1 checks the trivial transform, where the single output bin equals the single input.
INSTANTIATE_TEST_SUITE_P(Lengths, ComplexDftLength, testing::Values(1, 2, 7, 60, 400, 512));

TEST(ComplexDft, aPlanRunsRepeatedlyWithTheSameResult)
{
    auto dft = ComplexDft::plan(512);
    ASSERT_NE(dft, nullptr);
    const auto re = uniformNoise(512, 3);
    const std::vector<float> im(512, 0.0f);
    std::vector<float> firstRe(512), firstIm(512), secondRe(512), secondIm(512);
    dft->forward(re, im, firstRe, firstIm);
    dft->forward(re, im, secondRe, secondIm);
    // Exact equality holds because the same plan and inputs reuse the same work buffers and order
    // of operations.
    EXPECT_EQ(firstRe, secondRe);
    EXPECT_EQ(firstIm, secondIm);
}

TEST(ComplexDft, reportsPlansItCannotMake)
{
    EXPECT_EQ(ComplexDft::plan(0), nullptr);
    // INT_MAX + 1 is the first length that no longer fits the library's int.
    EXPECT_EQ(ComplexDft::plan(static_cast<std::size_t>(INT_MAX) + 1), nullptr);
}

TEST(ComplexDft, refusesArraysOfAnotherLength)
{
    auto dft = ComplexDft::plan(8);
    ASSERT_NE(dft, nullptr);
    std::vector<float> right(8), shorter(7);
    // A short first input and a short last output both throw.
    EXPECT_THROW(dft->forward(shorter, right, right, right), std::invalid_argument);
    EXPECT_THROW(dft->forward(right, right, right, shorter), std::invalid_argument);
}

} // namespace
