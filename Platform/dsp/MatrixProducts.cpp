/*
 * Implements the float and double matrix products on CBLAS, except the float matrix–vector
 * product, which is a hand-written loop. Each entry point first checks every view and result span
 * through the helpers in the anonymous namespace, throwing std::invalid_argument before writing
 * anything. It then handles empty shapes itself, so BLAS is only called with positive dimensions.
 * The two matrix–matrix products share productShape for the checks and the transposed shapes.
 * Matrices are row-major, so every leading dimension passed to BLAS is a stored column count.
 */
#include "Platform/dsp/MatrixProducts.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>

namespace Platform::dsp {

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        throw std::invalid_argument(what);
    }
}

// Every size handed to CBLAS passes through here, since that interface takes int dimensions.
int blasDimension(std::size_t value)
{
    require(value <= static_cast<std::size_t>(INT_MAX), "matrix dimension beyond the BLAS interface");
    return static_cast<int>(value);
}

template <typename View> void requireWellFormed(const View& m)
{
    // Compared by division so that rows·columns cannot wrap around: with 4 columns and SIZE_MAX/2
    // rows, rows > size/4 is caught here, whereas the product on the next line would overflow
    // first.
    require(m.columns == 0 || m.rows <= m.values.size() / m.columns, "matrix larger than its values");
    // An exact match is required, so a span with extra values is refused as well as one that is
    // too short.
    require(m.values.size() == m.rows * m.columns, "matrix values do not match its shape");
    // The stored dimensions are checked, not op()'s, because those are what BLAS receives as sizes
    // and leading dimensions.
    blasDimension(m.rows);
    blasDimension(m.columns);
}

// (rows, columns) of op(m).
template <typename View> std::pair<std::size_t, std::size_t> shapeOf(const View& m, Transpose transpose)
{
    // Transposing swaps the dimensions: a 2×3 view taken transposed has shape (3, 2).
    return transpose == Transpose::none ? std::pair { m.rows, m.columns } : std::pair { m.columns, m.rows };
}

CBLAS_TRANSPOSE blasTranspose(Transpose transpose)
{
    return transpose == Transpose::none ? CblasNoTrans : CblasTrans;
}

// m and n are C's rows and columns, k the inner dimension shared by op(A) and op(B).
struct ProductShape {
    std::size_t m, n, k;
};

// The (m, n, k) of C = op(A)·op(B) once the shapes are checked; nothing when
// no BLAS call is needed: C is empty, or zero-filled here because the inner
// dimension is.
template <typename View, typename Value>
std::optional<ProductShape> productShape(
    const View& a, Transpose transposeA, const View& b, Transpose transposeB, std::span<Value> c)
{
    requireWellFormed(a);
    requireWellFormed(b);
    const auto [m, k] = shapeOf(a, transposeA);
    const auto [kB, n] = shapeOf(b, transposeB);
    // For example, two 2×3 matrices with no transpose give k = 3 and kB = 2, so they are refused.
    require(k == kB, "inner dimensions of the product differ");
    // This is the same division guard as in requireWellFormed, applied to the result span before
    // its exact-size check.
    require(n == 0 || m <= c.size() / n, "result larger than the memory for it");
    require(c.size() == m * n, "result size differs from the product's shape");
    // Either dimension being zero means C is empty, since the check above forced c.size() to 0.
    if (m == 0 || n == 0) {
        return std::nullopt;
    }
    // With k = 0, every element of C is an empty sum, so it is zero-filled here rather than passed
    // to BLAS with a zero dimension.
    if (k == 0) {
        std::fill(c.begin(), c.end(), Value(0));
        return std::nullopt;
    }
    return ProductShape { m, n, k };
}

} // namespace

void multiply(MatrixView a, std::span<const float> x, std::span<float> y)
{
    requireWellFormed(a);
    require(x.size() == a.columns, "vector length differs from the matrix's columns");
    require(y.size() == a.rows, "result length differs from the matrix's rows");
    // Zero rows means y is empty and there is nothing to write.
    if (a.rows == 0) {
        return;
    }
    // With zero columns, every row sum is empty, so y is zero.
    if (a.columns == 0) {
        std::fill(y.begin(), y.end(), 0.0f);
        return;
    }
    // Plain loops on the calling thread: OpenBLAS hands a product this size
    // to its thread pool, and on a busy machine waking the pool for each
    // streaming frame cost a thousand times the arithmetic. Four rows at a
    // time keep four independent sums going, each still in column order.
    const std::size_t columns = a.columns;
    // r outlives the block loop so the tail loop continues where it stopped: with 130 rows, blocks
    // cover rows 0–127 and the tail covers rows 128 and 129.
    std::size_t r = 0;
    // The test is written as r + 4 <= rows rather than r <= rows − 4, so it cannot wrap when rows
    // is below 4.
    for (; r + 4 <= a.rows; r += 4) {
        const float* row0 = a.values.data() + r * columns;
        const float* row1 = row0 + columns;
        const float* row2 = row1 + columns;
        const float* row3 = row2 + columns;
        float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f, sum3 = 0.0f;
        // Each sum adds its terms in column order, the same order the tail loop uses, so a row's
        // value does not depend on which loop computed it.
        for (std::size_t c = 0; c < columns; ++c) {
            sum0 += row0[c] * x[c];
            sum1 += row1[c] * x[c];
            sum2 += row2[c] * x[c];
            sum3 += row3[c] * x[c];
        }
        y[r] = sum0;
        y[r + 1] = sum1;
        y[r + 2] = sum2;
        y[r + 3] = sum3;
    }
    for (; r < a.rows; ++r) {
        const float* row = a.values.data() + r * columns;
        float sum = 0.0f;
        for (std::size_t c = 0; c < columns; ++c) {
            sum += row[c] * x[c];
        }
        y[r] = sum;
    }
}

void multiply(MatrixView a, Transpose transposeA, MatrixView b, Transpose transposeB, std::span<float> c)
{
    const auto shape = productShape(a, transposeA, b, transposeB, c);
    if (!shape) {
        return;
    }
    const auto [m, n, k] = *shape;
    // Alpha 1 and beta 0 give C = op(A)·op(B) without adding C's previous contents; the leading
    // dimensions are A's and B's stored column counts and n for C.
    cblas_sgemm(CblasRowMajor, blasTranspose(transposeA), blasTranspose(transposeB), blasDimension(m), blasDimension(n),
        blasDimension(k), 1.0f, a.values.data(), blasDimension(a.columns), b.values.data(), blasDimension(b.columns),
        0.0f, c.data(), blasDimension(n));
}

void multiply(DoubleMatrixView a, Transpose transposeA, std::span<const double> x, std::span<double> y)
{
    requireWellFormed(a);
    // m and n are op(A)'s rows and columns; x and y are checked against these.
    const auto [m, n] = shapeOf(a, transposeA);
    require(x.size() == n, "vector length differs from the matrix's columns");
    require(y.size() == m, "result length differs from the matrix's rows");
    if (m == 0) {
        return;
    }
    if (n == 0) {
        std::fill(y.begin(), y.end(), 0.0);
        return;
    }
    // dgemv takes A's stored rows and columns and applies the transpose itself: a 2×3 A taken
    // transposed still passes (2, 3), with x of length 2 and y of length 3.
    cblas_dgemv(CblasRowMajor, blasTranspose(transposeA), blasDimension(a.rows), blasDimension(a.columns), 1.0,
        a.values.data(), blasDimension(a.columns), x.data(), 1, 0.0, y.data(), 1);
}

void multiply(DoubleMatrixView a, Transpose transposeA, DoubleMatrixView b, Transpose transposeB, std::span<double> c)
{
    const auto shape = productShape(a, transposeA, b, transposeB, c);
    if (!shape) {
        return;
    }
    const auto [m, n, k] = *shape;
    cblas_dgemm(CblasRowMajor, blasTranspose(transposeA), blasTranspose(transposeB), blasDimension(m), blasDimension(n),
        blasDimension(k), 1.0, a.values.data(), blasDimension(a.columns), b.values.data(), blasDimension(b.columns),
        0.0, c.data(), blasDimension(n));
}

} // namespace Platform::dsp
