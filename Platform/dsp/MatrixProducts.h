#pragma once

#include "Platform/dsp/MatrixView.h"

#include <span>

namespace Platform::dsp {

// Single-precision products of row-major matrices on the system's BLAS. The
// order in which terms are summed is the library's, so results agree with a
// sequential sum to rounding, not bit for bit.
//
// Shapes that do not fit throw std::invalid_argument before anything is
// written; so does a dimension beyond what the BLAS interface takes (2^31 − 1).

// y = A·x, where x holds A.columns values and y A.rows.
void multiply(MatrixView a, std::span<const float> x, std::span<float> y);

// C = op(A)·op(B), C row-major with op(A)'s rows and op(B)'s columns; op(A)'s
// columns must equal op(B)'s rows. C may not overlap A or B.
void multiply(MatrixView a, Transpose transposeA, MatrixView b, Transpose transposeB, std::span<float> c);

} // namespace Platform::dsp
