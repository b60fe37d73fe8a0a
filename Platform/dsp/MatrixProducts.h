#pragma once

#include "Platform/dsp/MatrixView.h"

#include <span>

namespace Platform::dsp {

// Single-precision products of row-major matrices. Shapes that do not fit
// throw std::invalid_argument before anything is written; so does a dimension
// beyond what the BLAS interface takes (2^31 − 1).

// y = A·x, where x holds A.columns values and y A.rows. Runs on the calling
// thread, each y[r] summed in column order: it serves per-frame products in
// streaming paths, which must not wait on a thread pool.
void multiply(MatrixView a, std::span<const float> x, std::span<float> y);

// C = op(A)·op(B), C row-major with op(A)'s rows and op(B)'s columns; op(A)'s
// columns must equal op(B)'s rows. C may not overlap A or B. On the system's
// BLAS (OpenBLAS), which may use its thread pool and sums in its own order,
// so results agree with a sequential sum to rounding, not bit for bit.
void multiply(MatrixView a, Transpose transposeA, MatrixView b, Transpose transposeB, std::span<float> c);

// Double-precision products on the system's BLAS, with the same checks and
// the same caveat on summation order.

// y = op(A)·x, where x holds op(A)'s columns and y its rows.
void multiply(DoubleMatrixView a, Transpose transposeA, std::span<const double> x, std::span<double> y);

// C = op(A)·op(B), as the single-precision product.
void multiply(DoubleMatrixView a, Transpose transposeA, DoubleMatrixView b, Transpose transposeB, std::span<double> c);

} // namespace Platform::dsp
