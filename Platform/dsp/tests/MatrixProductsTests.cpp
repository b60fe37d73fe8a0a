/*
 * Checks the float products against double reference sums over several shapes and transposes. It
 * also covers the float matrix–vector loop at a row count that reaches its tail, refusal of shapes
 * that do not fit before any write, and which OpenBLAS build the process has loaded.
 */
#include "Platform/dsp/MatrixProducts.h"

#include "Platform/dsp/testing/UniformNoise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using Platform::dsp::MatrixView;
using Platform::dsp::multiply;
using Platform::dsp::Transpose;

using Platform::dsp::testing::uniformNoise;

namespace {

// Element (r, c) of op(m).
double at(const MatrixView& m, Transpose transpose, std::size_t r, std::size_t c)
{
    // Element (r, c) of the transpose is stored element (c, r).
    return transpose == Transpose::none ? m.values[r * m.columns + c] : m.values[c * m.columns + r];
}

struct ProductCase {
    std::size_t m, k, n;
    Transpose transposeA, transposeB;
};

class MatrixProduct : public testing::TestWithParam<ProductCase> { };

TEST_P(MatrixProduct, matchesTheRowByColumnSum)
{
    const auto [m, k, n, ta, tb] = GetParam();
    const auto aValues = uniformNoise(m * k, 1);
    const auto bValues = uniformNoise(k * n, 2);
    // For a transposed operand, the stored view gets swapped dimensions so that op(A) is m×k and
    // op(B) is k×n.
    const MatrixView a = ta == Transpose::none ? MatrixView { aValues, m, k } : MatrixView { aValues, k, m };
    const MatrixView b = tb == Transpose::none ? MatrixView { bValues, k, n } : MatrixView { bValues, n, k };
    std::vector<float> c(m * n, 99.0f);
    multiply(a, ta, b, tb, c);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t col = 0; col < n; ++col) {
            double sum = 0.0;
            for (std::size_t i = 0; i < k; ++i) {
                // The reference sums float products in double, so its own rounding is far below
                // the tolerance.
                sum += at(a, ta, r, i) * at(b, tb, i, col);
            }
            // An absolute tolerance of 1e-4 holds with inputs in [−1, 1) and inner dimensions up
            // to 400.
            EXPECT_NEAR(c[r * n + col], sum, 1e-4) << r << ", " << col;
        }
    }
}

// The last case has k = 0, which goes through the zero-fill in productShape: the prefilled 99s
// must become the empty sum 0.
INSTANTIATE_TEST_SUITE_P(Shapes, MatrixProduct,
    testing::Values(ProductCase { 3, 5, 4, Transpose::none, Transpose::none },
        ProductCase { 3, 5, 4, Transpose::transposed, Transpose::none },
        ProductCase { 3, 5, 4, Transpose::none, Transpose::transposed },
        ProductCase { 7, 400, 201, Transpose::none, Transpose::transposed },
        ProductCase { 128, 201, 9, Transpose::none, Transpose::transposed },
        ProductCase { 1, 1, 1, Transpose::transposed, Transpose::transposed },
        ProductCase { 4, 0, 3, Transpose::none, Transpose::none }));

// 130 rows: the products run four rows at a time, then the rest one by one.
TEST(MatrixVectorProduct, matchesTheRowSums)
{
    const std::size_t rows = 130, columns = 257;
    const auto values = uniformNoise(rows * columns, 3);
    const auto x = uniformNoise(columns, 4);
    std::vector<float> y(rows, 99.0f);
    multiply(MatrixView { values, rows, columns }, x, y);
    for (std::size_t r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (std::size_t c = 0; c < columns; ++c) {
            sum += static_cast<double>(values[r * columns + c]) * x[c];
        }
        EXPECT_NEAR(y[r], sum, 1e-4) << "row " << r;
    }

    std::vector<float> noColumnsResult(2, 99.0f);
    // Zero columns: the 99s must be overwritten with zeros.
    multiply(MatrixView { {}, 2, 0 }, {}, noColumnsResult);
    EXPECT_EQ(noColumnsResult, std::vector<float>(2, 0.0f));
}

TEST(MatrixProducts, refuseShapesThatDoNotFitBeforeWriting)
{
    const std::vector<float> six(6, 1.0f);
    std::vector<float> out(6, 7.0f);
    const MatrixView twoByThree { six, 2, 3 };
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "values not matching the shape",
            [&] {
                // A 2×2 view over six values.
                multiply(MatrixView { six, 2, 2 }, std::span(six).first(2), std::span(out).first(2));
            } },
        { "vector of the wrong length",
            [&] { multiply(twoByThree, std::span(six).first(2), std::span(out).first(2)); } },
        { "result of the wrong length",
            [&] { multiply(twoByThree, std::span(six).first(3), std::span(out).first(3)); } },
        { "inner dimensions differ",
            [&] { multiply(twoByThree, Transpose::none, twoByThree, Transpose::none, std::span(out).first(4)); } },
        { "result too small",
            [&] {
                // A·Aᵀ is 2×2 and needs 4 values, not 3.
                multiply(twoByThree, Transpose::none, twoByThree, Transpose::transposed, std::span(out).first(3));
            } },
        { "rows times columns overflowing",
            [&] {
                // SIZE_MAX/2 rows times 4 columns would wrap around, so the division check refuses
                // this view.
                multiply(MatrixView { six, SIZE_MAX / 2, 4 }, Transpose::none, twoByThree, Transpose::none, out);
            } },
    };
    for (const auto& [what, call] : cases) {
        EXPECT_THROW(call(), std::invalid_argument) << what;
        // After each refusal, every value must still be 7.
        EXPECT_EQ(out, std::vector<float>(6, 7.0f)) << what;
    }
}

// The products must run on the same OpenMP build of OpenBLAS as the models,
// or two thread pools fight over the cores in one process.
TEST(MatrixProducts, runOnTheOpenMpBuildOfOpenBlas)
{
    const std::vector<float> two { 2.0f };
    const std::vector<float> three { 3.0f };
    std::vector<float> c(1);
    // A 1×1 product loads and runs the BLAS library before the process's mappings are read.
    multiply(MatrixView { two, 1, 1 }, Transpose::none, MatrixView { three, 1, 1 }, Transpose::none, c);
    ASSERT_EQ(c[0], 6.0f);

    // On Linux, each line of /proc/self/maps names the file behind one mapping.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool openBlasMapped = false;
    while (std::getline(maps, line)) {
        if (line.find("libopenblas") == std::string::npos) {
            continue;
        }
        openBlasMapped = true;
        // Every mapping of a libopenblas file must lie under the directory named by the macro.
        EXPECT_NE(line.find(CORVALE_OPENBLAS_OPENMP_DIR), std::string::npos) << line;
    }
    EXPECT_TRUE(openBlasMapped);
}

} // namespace
