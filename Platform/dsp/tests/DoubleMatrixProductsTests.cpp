/*
 * Checks the double-precision products on one 2×3 matrix against hand-computed results, and checks
 * that shapes that do not fit throw without touching the output.
 */
#include "Platform/dsp/MatrixProducts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Platform::dsp::DoubleMatrixView;
using Platform::dsp::multiply;
using Platform::dsp::Transpose;

// A = [[1, 2, 3], [4, 5, 6]]; the values are exact in double, so BLAS's
// summation order cannot show.
const std::vector<double> six { 1, 2, 3, 4, 5, 6 };
const DoubleMatrixView a { six, 2, 3 };

TEST(DoubleMatrixProducts, MatrixVectorProductsTakeTheMatrixAsItIsOrTransposed)
{
    // Outputs are prefilled with 99 so that any element left unwritten shows up.
    std::vector<double> y(2, 99.0);
    multiply(a, Transpose::none, std::vector<double> { 1, 0, -1 }, y);
    // Row sums: 1·1 + 3·(−1) = −2 and 4·1 + 6·(−1) = −2.
    EXPECT_EQ(y, (std::vector<double> { -2, -2 }));

    std::vector<double> columnSums(3, 99.0);
    multiply(a, Transpose::transposed, std::vector<double> { 1, 1 }, columnSums);
    // Aᵀ times a vector of ones gives the column sums 1+4, 2+5 and 3+6.
    EXPECT_EQ(columnSums, (std::vector<double> { 5, 7, 9 }));
}

TEST(DoubleMatrixProducts, MatrixProductsHonourBothTransposes)
{
    std::vector<double> gram(4, 99.0);
    multiply(a, Transpose::none, a, Transpose::transposed, gram);
    // A·Aᵀ: 1+4+9 = 14, 4+10+18 = 32, 16+25+36 = 77.
    EXPECT_EQ(gram, (std::vector<double> { 14, 32, 32, 77 }));

    std::vector<double> outer(9, 99.0);
    multiply(a, Transpose::transposed, a, Transpose::none, outer);
    // Aᵀ·A is 3×3; its first element is 1·1 + 4·4 = 17.
    EXPECT_EQ(outer, (std::vector<double> { 17, 22, 27, 22, 29, 36, 27, 36, 45 }));
}

TEST(DoubleMatrixProducts, ShapesThatDoNotFitAreRefusedBeforeAnythingIsWritten)
{
    std::vector<double> out(9, 99.0);
    // x holds 2 values where A's 3 columns need 3.
    EXPECT_THROW(multiply(a, Transpose::none, std::vector<double>(2), std::span(out).first(2)), std::invalid_argument);
    EXPECT_THROW(
        multiply(a, Transpose::transposed, std::vector<double>(2), std::span(out).first(2)), std::invalid_argument);
    // The inner dimensions are A's 3 columns against A's 2 rows.
    EXPECT_THROW(multiply(a, Transpose::none, a, Transpose::none, std::span(out).first(4)), std::invalid_argument);
    EXPECT_THROW(
        multiply(DoubleMatrixView { six, 4, 2 }, Transpose::none, a, Transpose::none, out), std::invalid_argument);
    EXPECT_EQ(out, std::vector<double>(9, 99.0));
}

} // namespace
